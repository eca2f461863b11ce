// UTF-8 well-formedness, for texts that must be valid before they reach a page.
#pragma once

#include <string_view>

namespace tarnwick {

// Shortest forms only; no surrogates; nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text) noexcept;

}  // namespace tarnwick
