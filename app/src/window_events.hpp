// Window events: a resize records the window's size and saves it, once a burst of resizes is
// over, as the size of future viewers; a close request releases the window's watches and
// record and rebuilds the menu.
#pragma once

#include <chrono>
#include <string>

#include <platform/app.hpp>
#include <platform/runtime.hpp>

namespace tarnwick {

// A burst of resizes is saved once, this long after its last resize.
inline constexpr std::chrono::milliseconds kWindowSizeSaveDelay{450};

// The window-event handler: a resize records the size and restarts the delayed save; a close
// request releases the window's watches and record and rebuilds the menu. Main thread.
void handle_window_event(const platform::Window& window, const platform::WindowEvent& event);

// Waits out the save delay, then stores the label's last recorded size as the preferred size.
platform::Task<void> save_window_size_later(platform::AppHandle app, std::string label);

}  // namespace tarnwick
