// What the GTK backend's files share: the page origin and the signal data that names a window.
#pragma once

#include <string>
#include <string_view>

#include <gtk/gtk.h>

#include "platform/app.hpp"

namespace platform::gtk {

class GtkBackend;

inline constexpr const char* kScheme = "tarnwick";
inline constexpr const char* kOrigin = "tarnwick://localhost/";
inline constexpr const char* kMessageHandler = "tarnwick";

// Signal data that names a window by label, so a late signal never touches a freed window.
struct WindowRef {
  GtkBackend* backend;
  std::string label;
};

inline void free_window_ref(gpointer data, GClosure*) { delete static_cast<WindowRef*>(data); }

template <class Fn>
void connect(gpointer instance, const char* signal, Fn handler, GtkBackend* backend, const std::string& label,
             GConnectFlags flags = GConnectFlags(0)) {
  g_signal_connect_data(instance, signal, G_CALLBACK(handler), new WindowRef{backend, label}, free_window_ref,
                        flags);
}

inline std::string json_string(std::string_view text) { return JsonText::string(text).text; }

}  // namespace platform::gtk
