// Whether the web views composite their layers through GL: only where a graphics processor draws it.
#pragma once

#include <optional>
#include <string_view>

#include <webkit2/webkit2.h>

namespace platform::gtk {

// True for the names that software rasterisers give as their GL renderer (llvmpipe, softpipe,
// swrast and the like), where compositing costs the processor what a graphics card would do.
bool is_software_renderer(std::string_view renderer);

// The policy that TARNWICK_HARDWARE_ACCELERATION asks for ("always" or "never"), if it names one.
std::optional<WebKitHardwareAccelerationPolicy> requested_acceleration_policy(const char* value);

// The policy for every web view of this process: the requested one, else compositing only when the
// GL renderer of this machine is a graphics processor. The renderer is looked up once per process.
WebKitHardwareAccelerationPolicy acceleration_policy();

}  // namespace platform::gtk
