// Owning handles for GLib, GTK and WebKit objects, so that every way out of a scope releases
// what it holds.
#pragma once

#include <memory>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace platform::gtk {

template <auto Release>
struct ReleaseWith {
  template <class T>
  void operator()(T* p) const noexcept {
    Release(p);
  }
};

// One reference to a GObject, dropped with g_object_unref.
template <class T>
using GObjectRef = std::unique_ptr<T, ReleaseWith<g_object_unref>>;

using GCharPtr = std::unique_ptr<gchar, ReleaseWith<g_free>>;
using GErrorPtr = std::unique_ptr<GError, ReleaseWith<g_error_free>>;
using GBytesRef = std::unique_ptr<GBytes, ReleaseWith<g_bytes_unref>>;
// A list's cells; the elements belong to someone else.
using GListPtr = std::unique_ptr<GList, ReleaseWith<g_list_free>>;
// A list of strings that the list owns, as GTK's file chooser hands it over.
inline void free_string_list(GSList* list) { g_slist_free_full(list, g_free); }
using GStringListPtr = std::unique_ptr<GSList, ReleaseWith<free_string_list>>;
using MainLoopRef = std::unique_ptr<GMainLoop, ReleaseWith<g_main_loop_unref>>;
using UserScriptRef = std::unique_ptr<WebKitUserScript, ReleaseWith<webkit_user_script_unref>>;
using ApplicationInfoRef = std::unique_ptr<WebKitApplicationInfo, ReleaseWith<webkit_application_info_unref>>;

}  // namespace platform::gtk
