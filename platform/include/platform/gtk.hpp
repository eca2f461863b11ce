// The GTK 3 + WebKitGTK backend: real windows, each a menu bar above a web view that shows the
// embedded pages. Set TARNWICK_AUTOMATION=1 to let WebKitWebDriver drive the windows.
#pragma once

#include <memory>

#include "platform/backend.hpp"

namespace platform {

// Fails in attach() when no display can be opened.
std::shared_ptr<Backend> make_gtk_backend();

}  // namespace platform
