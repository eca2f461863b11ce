// URL-safe Base64 without padding (RFC 4648 section 5), as used in viewer window labels.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace tarnwick {

std::string base64url_encode(std::string_view bytes);

// Refuses padding, symbols outside the URL-safe alphabet, an impossible length and trailing
// bits that are not zero; the error text names the offending symbol or the length.
std::expected<std::string, std::string> base64url_decode(std::string_view text);

}  // namespace tarnwick
