#include "gtk_acceleration.hpp"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <string>

#include <gtk/gtk.h>

namespace platform::gtk {

namespace {

bool contains_folded(std::string_view text, std::string_view word) {
  return std::ranges::search(text, word, [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         }).begin() != text.end();
}

// The renderer string of the display's GL, through a context that GDK makes for a window that is
// never shown, so that it is the GL the desktop itself draws with; nothing when there is none.
std::string display_gl_renderer() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return {};
  GdkWindowAttr attributes{};
  attributes.width = 1;
  attributes.height = 1;
  attributes.wclass = GDK_INPUT_OUTPUT;
  attributes.window_type = GDK_WINDOW_TOPLEVEL;
  GdkWindow* window = gdk_window_new(gdk_screen_get_root_window(gdk_display_get_default_screen(display)),
                                     &attributes, 0);
  if (!window) return {};
  std::string renderer;
  GError* error = nullptr;
  if (GdkGLContext* context = gdk_window_create_gl_context(window, &error)) {
    if (gdk_gl_context_realize(context, &error)) {
      gdk_gl_context_make_current(context);
      if (const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) renderer = name;
      gdk_gl_context_clear_current();
    }
    g_object_unref(context);
  }
  if (error) g_error_free(error);
  gdk_window_destroy(window);
  return renderer;
}

}  // namespace

bool is_software_renderer(std::string_view renderer) {
  // "llvmpipe (LLVM 15.0.6, 256 bits)", "softpipe", "Mesa X11 swrast", lavapipe under zink, Apple's
  // "Software Renderer", Mesa's old "Software Rasterizer", Windows' "Basic Render Driver". Graphics
  // processors' names may mention LLVM too (AMD's do), so the rasterisers are matched by name.
  constexpr std::array kNames = {std::string_view("llvmpipe"), std::string_view("softpipe"),
                                 std::string_view("swrast"), std::string_view("lavapipe"),
                                 std::string_view("software rasterizer"), std::string_view("software renderer"),
                                 std::string_view("basic render")};
  return std::ranges::any_of(kNames, [&](std::string_view name) { return contains_folded(renderer, name); });
}

std::optional<WebKitHardwareAccelerationPolicy> requested_acceleration_policy(const char* value) {
  if (!value) return std::nullopt;
  const std::string_view text(value);
  if (text == "always") return WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
  if (text == "never") return WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
  return std::nullopt;
}

WebKitHardwareAccelerationPolicy acceleration_policy() {
  // Composited through a software GL, every frame is rasterised by the processor again, layer by
  // layer, and each time a window is shown or uncovered that keeps a core or two busy for seconds;
  // drawn without compositing, a frame costs what it costs beside a graphics card. A machine with no
  // GL at all has nothing to composite with either.
  static const WebKitHardwareAccelerationPolicy policy = [] {
    if (auto requested = requested_acceleration_policy(std::getenv("TARNWICK_HARDWARE_ACCELERATION"))) {
      return *requested;
    }
    const std::string renderer = display_gl_renderer();
    return renderer.empty() || is_software_renderer(renderer) ? WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER
                                                              : WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
  }();
  return policy;
}

}  // namespace platform::gtk
