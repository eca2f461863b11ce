// The framework operations that need GTK or WebKit (window queries, monitors, dialogs, the web
// view), by key. Each runs on the main thread and answers its call.
#include <filesystem>
#include <unordered_map>

#include "gtk_backend.hpp"
#include "gtk_services.hpp"

namespace platform::gtk {

namespace {

using Operation = void (*)(GtkBackend&, CommandCall& call);

// These build the {"width","height"} and {"x","y"} objects that every size and position answer
// uses.
JsonValue size_json(int width, int height) { return JsonValue{{"width", width}, {"height", height}}; }
JsonValue position_json(int x, int y) { return JsonValue{{"x", x}, {"y", y}}; }

// An absent monitor becomes JSON null. Width and height are narrowed to int.
JsonValue monitor_json(const std::optional<Monitor>& monitor) {
  if (!monitor) return nullptr;
  return JsonValue{{"name", monitor->name},
                   {"size", size_json(int(monitor->size.width), int(monitor->size.height))},
                   {"position", position_json(monitor->x, monitor->y)},
                   {"scale_factor", monitor->scale_factor}};
}

// The window named by the call's "label" argument; answers the call when there is none.
NativeWindow* target(GtkBackend& backend, CommandCall& call) {
  // On either failure the call has already been rejected, so callers only return when this gives
  // null.
  auto label = call.text("label");
  if (!label) {
    call.reject_text(label.error());
    return nullptr;
  }
  NativeWindow* w = backend.find(*label);
  if (!w) call.reject_text(window_not_found_text(*label));
  return w;
}

// The lambda captures nothing, so it converts to the plain Operation pointer. The Query functor is
// default-constructed for each call.
template <class Query>
Operation window_query() {
  return [](GtkBackend& backend, CommandCall& call) {
    if (NativeWindow* w = target(backend, call)) call.resolve(Query{}(backend, *w));
  };
}

// Each query body can use backend, w and window. The void casts only silence unused-variable
// warnings for expressions that ignore them.
#define TARNWICK_QUERY(name, expr)                                           \
  struct name {                                                              \
    JsonValue operator()(GtkBackend& backend, NativeWindow& w) const {       \
      (void)backend;                                                         \
      GtkWindow* window = GTK_WINDOW(w.window);                              \
      (void)window;                                                          \
      return expr;                                                           \
    }                                                                        \
  };

// A window not yet realized has no GdkWindow, so it reports no state flags and the state queries
// answer false.
GdkWindowState state_of(NativeWindow& w) {
  GdkWindow* gdk = gtk_widget_get_window(w.window);
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
}

// GTK sizes are logical, so answers multiply by this integer factor to give device pixels. For
// example, 800x600 at scale 2 answers 1600x1200.
int scale_of(NativeWindow& w) { return gtk_widget_get_scale_factor(w.window); }

JsonValue inner_size(NativeWindow& w) {
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(w.window), &width, &height);
  return size_json(width * scale_of(w), height * scale_of(w));
}

// The frame extents include the window manager's decorations. Before the window is realized there
// is no frame, so the inner size is given instead.
JsonValue outer_size(NativeWindow& w) {
  GdkWindow* gdk = gtk_widget_get_window(w.window);
  if (!gdk) return inner_size(w);
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdk, &frame);
  return size_json(frame.width * scale_of(w), frame.height * scale_of(w));
}

// The client area's origin in root coordinates; it stays 0,0 while the window is unrealized.
JsonValue inner_position(NativeWindow& w) {
  GdkWindow* gdk = gtk_widget_get_window(w.window);
  int x = 0, y = 0;
  if (gdk) gdk_window_get_origin(gdk, &x, &y);
  return position_json(x * scale_of(w), y * scale_of(w));
}

JsonValue outer_position(NativeWindow& w) {
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(w.window), &x, &y);
  return position_json(x * scale_of(w), y * scale_of(w));
}

// Dark when the prefer-dark setting is on or the theme name contains lowercase "dark", so
// "Adwaita-dark" answers dark. g_object_get returns a copy of the name, which GCharPtr frees. With
// no settings object the answer is light.
JsonValue theme_of(NativeWindow&) {
  GtkSettings* settings = gtk_settings_get_default();
  gboolean dark = FALSE;
  gchar* name = nullptr;
  if (settings) g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &name, nullptr);
  const GCharPtr theme(name);
  const bool named_dark = theme && std::string_view(theme.get()).find("dark") != std::string_view::npos;
  return (dark || named_dark) ? "dark" : "light";
}

// A few of these do not ask GTK directly: maximizable mirrors resizable, minimizable is always
// true, and always-on-top reads the flag kept on NativeWindow.
TARNWICK_QUERY(Theme, theme_of(w))
TARNWICK_QUERY(ScaleFactor, double(scale_of(w)))
TARNWICK_QUERY(InnerPosition, inner_position(w))
TARNWICK_QUERY(InnerSize, inner_size(w))
TARNWICK_QUERY(OuterPosition, outer_position(w))
TARNWICK_QUERY(OuterSize, outer_size(w))
TARNWICK_QUERY(CurrentMonitor,
               monitor_json(gtk_widget_get_window(w.window)
                                ? backend.monitor_info(gdk_display_get_monitor_at_window(
                                      gdk_display_get_default(), gtk_widget_get_window(w.window)))
                                : std::nullopt))
TARNWICK_QUERY(IsFocused, bool(gtk_window_is_active(window)))
TARNWICK_QUERY(IsEnabled, bool(gtk_widget_get_sensitive(w.window)))
TARNWICK_QUERY(IsDecorated, bool(gtk_window_get_decorated(window)))
TARNWICK_QUERY(IsResizable, bool(gtk_window_get_resizable(window)))
TARNWICK_QUERY(IsClosable, bool(gtk_window_get_deletable(window)))
TARNWICK_QUERY(IsMaximizable, bool(gtk_window_get_resizable(window)))
TARNWICK_QUERY(IsMinimizable, true)
TARNWICK_QUERY(IsMaximized, bool(state_of(w) & GDK_WINDOW_STATE_MAXIMIZED))
TARNWICK_QUERY(IsMinimized, bool(state_of(w) & GDK_WINDOW_STATE_ICONIFIED))
TARNWICK_QUERY(IsFullscreen, bool(state_of(w) & GDK_WINDOW_STATE_FULLSCREEN))
TARNWICK_QUERY(IsAlwaysOnTop, w.always_on_top)

#undef TARNWICK_QUERY

void all_monitors(GtkBackend& backend, CommandCall& call) {
  // With no display the answer is an empty array. Each element is null when monitor_info has
  // nothing for that monitor.
  JsonValue list = JsonValue::array();
  GdkDisplay* display = gdk_display_get_default();
  for (int i = 0; display && i < gdk_display_get_n_monitors(display); ++i) {
    list.push_back(monitor_json(backend.monitor_info(gdk_display_get_monitor(display, i))));
  }
  call.resolve(list);
}

// The backend's error text becomes the rejection message unchanged.
void primary_monitor(GtkBackend& backend, CommandCall& call) {
  auto monitor = backend.primary_monitor();
  if (!monitor) return call.reject_text(monitor.error());
  call.resolve(monitor_json(*monitor));
}

// Both coordinates must be JSON numbers. They are truncated toward zero by the int cast and passed
// to GDK without scaling.
void monitor_at_point(GtkBackend& backend, CommandCall& call) {
  const JsonValue* x = nullptr;
  const JsonValue* y = nullptr;
  if (auto v = call.optional_value("x"); v && *v && (*v)->is_number()) x = *v;
  if (auto v = call.optional_value("y"); v && *v && (*v)->is_number()) y = *v;
  if (!x || !y) return call.reject_text("monitor_at_point needs numeric x and y");
  GdkDisplay* display = gdk_display_get_default();
  call.resolve(monitor_json(display ? backend.monitor_info(gdk_display_get_monitor_at_point(
                                          display, int(x->get<double>()), int(y->get<double>())))
                                    : std::nullopt));
}

// GDK reports the pointer in logical units, scaled here by the calling window's factor, or 1 when
// the caller has no window. For example, (100,50) at scale 2 answers (200,100).
void cursor_position(GtkBackend& backend, CommandCall& call) {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return call.reject_text("no pointer device");
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  NativeWindow* caller = backend.find(call.window_label());
  const int scale = caller ? gtk_widget_get_scale_factor(caller->window) : 1;
  call.resolve(position_json(x * scale, y * scale));
}

// The call resolves right after the request, without waiting for the window's state to change.
void toggle_maximize(GtkBackend& backend, CommandCall& call) {
  NativeWindow* w = target(backend, call);
  if (!w) return;
  if (state_of(*w) & GDK_WINDOW_STATE_MAXIMIZED) gtk_window_unmaximize(GTK_WINDOW(w->window));
  else gtk_window_maximize(GTK_WINDOW(w->window));
  call.resolve(JsonValue(nullptr));
}

// --- dialog ---
std::string optional_string(CommandCall& call, std::string_view key) {
  // A key that is missing, null or not a string all give the empty string, so callers cannot tell
  // empty from absent.
  auto v = call.optional_value(key);
  return v && *v && (*v)->is_string() ? (*v)->get<std::string>() : std::string();
}

// Any kind other than "warning" or "error", including none, gives an info box.
GtkMessageType message_kind(CommandCall& call) {
  const std::string kind = optional_string(call, "kind");
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

// Answers hold the call until the box closes; CommandCall is move-only, so it travels boxed.
std::shared_ptr<CommandCall> hold(CommandCall& call) { return std::make_shared<CommandCall>(std::move(call)); }

// Only the Ok box uses the requested kind; the two-button boxes are always questions. Message
// answers null, while ask and confirm answer whether the affirmative button was chosen. A missing
// message is rejected before the call is moved.
void show_box(GtkBackend& backend, CommandCall& call, GtkDialog::Buttons buttons, bool answer_bool) {
  auto message = call.text("message");
  if (!message) return call.reject_text(message.error());
  const std::string title = optional_string(call, "title");
  const GtkMessageType kind = buttons == GtkDialog::Buttons::Ok ? message_kind(call) : GTK_MESSAGE_QUESTION;
  // From here on call is moved-from; the answer arrives only through held when the box closes.
  auto held = hold(call);
  backend.gtk_dialog().message_box(title, *message, kind, buttons, [held, answer_bool](bool yes) {
    held->resolve(answer_bool ? JsonValue(yes) : JsonValue(nullptr));
  });
}

void dialog_message(GtkBackend& backend, CommandCall& call) { show_box(backend, call, GtkDialog::Buttons::Ok, false); }
void dialog_ask(GtkBackend& backend, CommandCall& call) { show_box(backend, call, GtkDialog::Buttons::YesNo, true); }
void dialog_confirm(GtkBackend& backend, CommandCall& call) { show_box(backend, call, GtkDialog::Buttons::OkCancel, true); }

// Options of the wrong type are ignored rather than rejected. A filter without a string name is
// skipped, and extensions that are not strings are dropped.
void file_dialog(GtkBackend& backend, CommandCall& call, bool save) {
  GtkDialog::FileRequest request;
  request.save = save;
  if (auto v = call.optional_value("directory"); v && *v && (*v)->is_boolean()) request.directory = (*v)->get<bool>();
  if (auto v = call.optional_value("multiple"); v && *v && (*v)->is_boolean()) request.multiple = (*v)->get<bool>();
  if (auto t = optional_string(call, "title"); !t.empty()) request.title = t;
  if (auto p = optional_string(call, "defaultPath"); !p.empty()) request.default_path = p;
  if (auto v = call.optional_value("filters"); v && *v && (*v)->is_array()) {
    for (const JsonValue& f : **v) {
      if (!f.is_object() || !f.contains("name") || !f["name"].is_string()) continue;
      FileFilter filter{f["name"].get<std::string>(), {}};
      if (f.contains("extensions") && f["extensions"].is_array()) {
        for (const JsonValue& e : f["extensions"]) {
          if (e.is_string()) filter.extensions.push_back(e.get<std::string>());
        }
      }
      request.filters.push_back(std::move(filter));
    }
  }
  // A save always answers a single path, matching choose_files, which turns multi-select off when
  // saving.
  const bool multiple = request.multiple && !save;
  auto held = hold(call);
  backend.gtk_dialog().choose_files(std::move(request), [held, multiple](std::vector<std::string> paths) {
    // Cancel gives null, single mode gives one string, and multiple mode gives an array even when
    // only one path was chosen.
    if (paths.empty()) return held->resolve(JsonValue(nullptr));
    if (!multiple) return held->resolve(JsonValue(paths.front()));
    JsonValue list = JsonValue::array();
    for (std::string& p : paths) list.push_back(std::move(p));
    held->resolve(list);
  });
}

void dialog_open(GtkBackend& backend, CommandCall& call) { file_dialog(backend, call, false); }
void dialog_save(GtkBackend& backend, CommandCall& call) { file_dialog(backend, call, true); }

// --- webview ---
void webview_list(GtkBackend& backend, CommandCall& call) {
  // Each window holds one web view, so its label fills both fields.
  JsonValue list = JsonValue::array();
  for (const std::string& label : backend.window_labels()) {
    list.push_back(JsonValue{{"label", label}, {"window_label", label}});
  }
  call.resolve(list);
}

// The view's allocation relative to its parent, converted from logical units to device pixels.
void webview_position(GtkBackend& backend, CommandCall& call) {
  NativeWindow* w = target(backend, call);
  if (!w) return;
  GtkAllocation a;
  gtk_widget_get_allocation(GTK_WIDGET(w->view), &a);
  call.resolve(position_json(a.x * scale_of(*w), a.y * scale_of(*w)));
}

void webview_size(GtkBackend& backend, CommandCall& call) {
  NativeWindow* w = target(backend, call);
  if (!w) return;
  GtkAllocation a;
  gtk_widget_get_allocation(GTK_WIDGET(w->view), &a);
  call.resolve(size_json(a.width * scale_of(*w), a.height * scale_of(*w)));
}

// Rejects unless developer extras are enabled in the view's settings. The inspector counts as open
// when it is attached or has its own web view, and is then closed; otherwise it is shown.
void webview_toggle_devtools(GtkBackend& backend, CommandCall& call) {
  NativeWindow* w = target(backend, call);
  if (!w) return;
  WebKitSettings* settings = webkit_web_view_get_settings(w->view);
  if (!webkit_settings_get_enable_developer_extras(settings)) {
    return call.reject_text("Developer tools are turned off; start Tarnwick with TARNWICK_DEVTOOLS=1");
  }
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(w->view);
  if (webkit_web_inspector_is_attached(inspector) || webkit_web_inspector_get_web_view(inspector)) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
  call.resolve(JsonValue(nullptr));
}

// The table is built once on first use. Its string_view keys point at literals, so they stay valid
// for the program's lifetime.
const std::unordered_map<std::string_view, Operation>& operations() {
  static const std::unordered_map<std::string_view, Operation> table = {
      {"dialog.message", dialog_message},
      {"dialog.ask", dialog_ask},
      {"dialog.confirm", dialog_confirm},
      {"dialog.open", dialog_open},
      {"dialog.save", dialog_save},
      {"webview.list", webview_list},
      {"webview.position", webview_position},
      {"webview.size", webview_size},
      {"webview.toggle_devtools", webview_toggle_devtools},
      {"window.theme", window_query<Theme>()},
      {"window.scale_factor", window_query<ScaleFactor>()},
      {"window.inner_position", window_query<InnerPosition>()},
      {"window.inner_size", window_query<InnerSize>()},
      {"window.outer_position", window_query<OuterPosition>()},
      {"window.outer_size", window_query<OuterSize>()},
      {"window.current_monitor", window_query<CurrentMonitor>()},
      {"window.primary_monitor", primary_monitor},
      {"window.all_monitors", all_monitors},
      {"window.monitor_at_point", monitor_at_point},
      {"window.cursor_position", cursor_position},
      {"window.is_focused", window_query<IsFocused>()},
      {"window.is_enabled", window_query<IsEnabled>()},
      {"window.is_decorated", window_query<IsDecorated>()},
      {"window.is_resizable", window_query<IsResizable>()},
      {"window.is_closable", window_query<IsClosable>()},
      {"window.is_maximizable", window_query<IsMaximizable>()},
      {"window.is_minimizable", window_query<IsMinimizable>()},
      {"window.is_maximized", window_query<IsMaximized>()},
      {"window.is_minimized", window_query<IsMinimized>()},
      {"window.is_fullscreen", window_query<IsFullscreen>()},
      {"window.is_always_on_top", window_query<IsAlwaysOnTop>()},
      {"window.toggle_maximize", toggle_maximize},
  };
  return table;
}

}  // namespace

// False means the name is not handled here. True means the operation took the call, which is
// answered now or, for dialogs, when they close.
bool GtkOperations::run(CommandCall& call) {
  const auto& table = operations();
  auto it = table.find(call.name());
  if (it == table.end()) return false;
  it->second(backend_, call);
  return true;
}

}  // namespace platform::gtk
