// The page scripts the framework runs in every page before its own: the bridge, then the
// dialog, opener and store plugins' parts.
#pragma once

#include <span>
#include <string_view>

namespace platform::gtk {

std::span<const std::string_view> page_scripts();

}  // namespace platform::gtk
