// The framework's own operations that pages may call, by key. Each runs on the main thread
// and answers its call; an operation this platform lacks answers that it is not supported.
#include <filesystem>
#include <unordered_map>

#include "gtk_backend.hpp"
#include "gtk_services.hpp"

namespace platform::gtk {

namespace {

using Operation = void (*)(GtkBackend&, NativeWindow& caller, CommandCall& call);

JsonValue size_json(int width, int height) { return JsonValue{{"width", width}, {"height", height}}; }
JsonValue position_json(int x, int y) { return JsonValue{{"x", x}, {"y", y}}; }

JsonValue monitor_json(const std::optional<Monitor>& monitor) {
  if (!monitor) return nullptr;
  return JsonValue{{"name", monitor->name},
                   {"size", size_json(int(monitor->size.width), int(monitor->size.height))},
                   {"position", position_json(monitor->x, monitor->y)},
                   {"scale_factor", monitor->scale_factor}};
}

// The window named by the call's "label" argument; answers the call when there is none.
NativeWindow* target(GtkBackend& backend, CommandCall& call) {
  auto label = call.text("label");
  if (!label) {
    call.reject_text(label.error());
    return nullptr;
  }
  NativeWindow* w = backend.find(*label);
  if (!w) call.reject_text(window_not_found_text(*label));
  return w;
}

template <class Query>
Operation window_query() {
  return [](GtkBackend& backend, NativeWindow&, CommandCall& call) {
    if (NativeWindow* w = target(backend, call)) call.resolve(Query{}(backend, *w));
  };
}

#define TARNWICK_QUERY(name, expr)                                           \
  struct name {                                                              \
    JsonValue operator()(GtkBackend& backend, NativeWindow& w) const {       \
      (void)backend;                                                         \
      GtkWindow* window = GTK_WINDOW(w.window);                              \
      (void)window;                                                          \
      return expr;                                                           \
    }                                                                        \
  };

GdkWindowState state_of(NativeWindow& w) {
  GdkWindow* gdk = gtk_widget_get_window(w.window);
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
}

int scale_of(NativeWindow& w) { return gtk_widget_get_scale_factor(w.window); }

JsonValue inner_size(NativeWindow& w) {
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(w.window), &width, &height);
  return size_json(width * scale_of(w), height * scale_of(w));
}

JsonValue outer_size(NativeWindow& w) {
  GdkWindow* gdk = gtk_widget_get_window(w.window);
  if (!gdk) return inner_size(w);
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdk, &frame);
  return size_json(frame.width * scale_of(w), frame.height * scale_of(w));
}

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

JsonValue theme_of(NativeWindow&) {
  GtkSettings* settings = gtk_settings_get_default();
  gboolean dark = FALSE;
  gchar* theme = nullptr;
  if (settings) g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &theme, nullptr);
  const bool named_dark = theme && std::string_view(theme).find("dark") != std::string_view::npos;
  g_free(theme);
  return (dark || named_dark) ? "dark" : "light";
}

TARNWICK_QUERY(Title, std::string(gtk_window_get_title(window) ? gtk_window_get_title(window) : ""))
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
TARNWICK_QUERY(IsVisible, bool(gtk_widget_get_visible(w.window)))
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

void not_supported(GtkBackend&, NativeWindow&, CommandCall& call) {
  call.reject_text("Command " + call.name() + " is not supported on this platform");
}

void all_monitors(GtkBackend& backend, NativeWindow&, CommandCall& call) {
  JsonValue list = JsonValue::array();
  GdkDisplay* display = gdk_display_get_default();
  for (int i = 0; display && i < gdk_display_get_n_monitors(display); ++i) {
    list.push_back(monitor_json(backend.monitor_info(gdk_display_get_monitor(display, i))));
  }
  call.resolve(list);
}

void primary_monitor(GtkBackend& backend, NativeWindow&, CommandCall& call) {
  auto monitor = backend.primary_monitor();
  if (!monitor) return call.reject_text(monitor.error());
  call.resolve(monitor_json(*monitor));
}

void monitor_at_point(GtkBackend& backend, NativeWindow&, CommandCall& call) {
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

void cursor_position(GtkBackend&, NativeWindow& caller, CommandCall& call) {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return call.reject_text("no pointer device");
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  const int scale = gtk_widget_get_scale_factor(caller.window);
  call.resolve(position_json(x * scale, y * scale));
}

void list_windows(GtkBackend& backend, NativeWindow&, CommandCall& call) {
  JsonValue list = JsonValue::array();
  for (const std::string& label : backend.window_labels()) list.push_back(label);
  call.resolve(list);
}

void toggle_maximize(GtkBackend& backend, NativeWindow&, CommandCall& call) {
  NativeWindow* w = target(backend, call);
  if (!w) return;
  if (state_of(*w) & GDK_WINDOW_STATE_MAXIMIZED) gtk_window_unmaximize(GTK_WINDOW(w->window));
  else gtk_window_maximize(GTK_WINDOW(w->window));
  call.resolve(JsonValue(nullptr));
}

void close_window(GtkBackend& backend, NativeWindow&, CommandCall& call) {
  NativeWindow* w = target(backend, call);
  if (!w) return;
  // Answer first: the page that asks may be the one that goes away.
  call.resolve(JsonValue(nullptr));
  backend.begin_close(*w);
}

void set_title(GtkBackend& backend, NativeWindow&, CommandCall& call) {
  auto title = call.text("title");
  if (!title) return call.reject_text(title.error());
  NativeWindow* w = target(backend, call);
  if (!w) return;
  gtk_window_set_title(GTK_WINDOW(w->window), title->c_str());
  call.resolve(JsonValue(nullptr));
}

// --- app ---
void app_name(GtkBackend& backend, NativeWindow&, CommandCall& call) { call.resolve(JsonValue(backend.context().product_name)); }
void app_version(GtkBackend& backend, NativeWindow&, CommandCall& call) { call.resolve(JsonValue(backend.context().version)); }
void app_identifier(GtkBackend& backend, NativeWindow&, CommandCall& call) { call.resolve(JsonValue(backend.context().identifier)); }
void app_bundle_type(GtkBackend&, NativeWindow&, CommandCall& call) { call.resolve(JsonValue(nullptr)); }
void app_framework_version(GtkBackend&, NativeWindow&, CommandCall& call) {
  call.resolve(JsonValue("gtk " + std::to_string(gtk_get_major_version()) + "." + std::to_string(gtk_get_minor_version()) +
                         ", webkitgtk " + std::to_string(webkit_get_major_version()) + "." +
                         std::to_string(webkit_get_minor_version())));
}

// --- event ---
void event_listen(GtkBackend& backend, NativeWindow& caller, CommandCall& call) {
  auto event = call.text("event");
  if (!event) return call.reject_text(event.error());
  if (auto valid = validate_event_name(*event); !valid) return call.reject_text(valid.error());
  call.resolve(JsonValue(backend.add_listener(caller, *event)));
}

void event_unlisten(GtkBackend& backend, NativeWindow& caller, CommandCall& call) {
  auto id = call.optional_value("id");
  if (!id) return call.reject_text(id.error());
  if (!*id || !(*id)->is_number_unsigned()) return call.reject_text(call.rejection("id", "expected a listener id"));
  backend.remove_listener(caller, (*id)->get<std::uint64_t>());
  call.resolve(JsonValue(nullptr));
}

JsonText payload_of(CommandCall& call) {
  auto payload = call.optional_value("payload");
  if (!payload || !*payload) return JsonText::null();
  return JsonText::from(**payload);
}

void event_emit(GtkBackend& backend, NativeWindow&, CommandCall& call) {
  auto event = call.text("event");
  if (!event) return call.reject_text(event.error());
  auto sent = backend.events().handle().emit_to_all(*event, payload_of(call));
  if (!sent) return call.reject_text(sent.error());
  call.resolve(JsonValue(nullptr));
}

void event_emit_to(GtkBackend& backend, NativeWindow&, CommandCall& call) {
  auto event = call.text("event");
  if (!event) return call.reject_text(event.error());
  auto target_label = call.text("target");
  if (!target_label) return call.reject_text(target_label.error());
  auto sent = backend.events().handle().emit_to_window(*target_label, *event, payload_of(call));
  if (!sent) return call.reject_text(sent.error());
  call.resolve(JsonValue(nullptr));
}

// --- dialog ---
std::string optional_string(CommandCall& call, std::string_view key) {
  auto v = call.optional_value(key);
  return v && *v && (*v)->is_string() ? (*v)->get<std::string>() : std::string();
}

GtkMessageType message_kind(CommandCall& call) {
  const std::string kind = optional_string(call, "kind");
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

// Answers hold the call until the box closes; CommandCall is move-only, so it travels boxed.
std::shared_ptr<CommandCall> hold(CommandCall& call) { return std::make_shared<CommandCall>(std::move(call)); }

void show_box(GtkBackend& backend, CommandCall& call, GtkDialog::Buttons buttons, bool answer_bool) {
  auto message = call.text("message");
  if (!message) return call.reject_text(message.error());
  const std::string title = optional_string(call, "title");
  const GtkMessageType kind = buttons == GtkDialog::Buttons::Ok ? message_kind(call) : GTK_MESSAGE_QUESTION;
  auto held = hold(call);
  backend.gtk_dialog().message_box(title, *message, kind, buttons, [held, answer_bool](bool yes) {
    held->resolve(answer_bool ? JsonValue(yes) : JsonValue(nullptr));
  });
}

void dialog_message(GtkBackend& backend, NativeWindow&, CommandCall& call) { show_box(backend, call, GtkDialog::Buttons::Ok, false); }
void dialog_ask(GtkBackend& backend, NativeWindow&, CommandCall& call) { show_box(backend, call, GtkDialog::Buttons::YesNo, true); }
void dialog_confirm(GtkBackend& backend, NativeWindow&, CommandCall& call) { show_box(backend, call, GtkDialog::Buttons::OkCancel, true); }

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
  const bool multiple = request.multiple && !save;
  auto held = hold(call);
  backend.gtk_dialog().choose_files(std::move(request), [held, multiple](std::vector<std::string> paths) {
    if (paths.empty()) return held->resolve(JsonValue(nullptr));
    if (!multiple) return held->resolve(JsonValue(paths.front()));
    JsonValue list = JsonValue::array();
    for (std::string& p : paths) list.push_back(std::move(p));
    held->resolve(list);
  });
}

void dialog_open(GtkBackend& backend, NativeWindow&, CommandCall& call) { file_dialog(backend, call, false); }
void dialog_save(GtkBackend& backend, NativeWindow&, CommandCall& call) { file_dialog(backend, call, true); }

// --- opener ---
void opener_open_url(GtkBackend& backend, NativeWindow&, CommandCall& call) {
  auto url = call.text("url");
  if (!url) return call.reject_text(url.error());
  auto opened = backend.events().handle().open_url(*url);
  if (!opened) return call.reject_text(opened.error());
  call.resolve(JsonValue(nullptr));
}

void opener_reveal_path(GtkBackend& backend, NativeWindow&, CommandCall& call) {
  auto path = call.text("path");
  if (!path) return call.reject_text(path.error());
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(*path, ec);
  if (ec || !std::filesystem::exists(absolute, ec)) return call.reject_text("Path does not exist: " + *path);
  gchar* uri = g_filename_to_uri(absolute.parent_path().c_str(), nullptr, nullptr);
  if (!uri) return call.reject_text("Cannot reveal " + *path);
  auto opened = backend.opener().open_url(uri);
  g_free(uri);
  if (!opened) return call.reject_text(opened.error());
  call.resolve(JsonValue(nullptr));
}

// --- webview ---
void webview_list(GtkBackend& backend, NativeWindow&, CommandCall& call) {
  JsonValue list = JsonValue::array();
  for (const std::string& label : backend.window_labels()) {
    list.push_back(JsonValue{{"label", label}, {"window_label", label}});
  }
  call.resolve(list);
}

void webview_position(GtkBackend& backend, NativeWindow&, CommandCall& call) {
  NativeWindow* w = target(backend, call);
  if (!w) return;
  GtkAllocation a;
  gtk_widget_get_allocation(GTK_WIDGET(w->view), &a);
  call.resolve(position_json(a.x * scale_of(*w), a.y * scale_of(*w)));
}

void webview_size(GtkBackend& backend, NativeWindow&, CommandCall& call) {
  NativeWindow* w = target(backend, call);
  if (!w) return;
  GtkAllocation a;
  gtk_widget_get_allocation(GTK_WIDGET(w->view), &a);
  call.resolve(size_json(a.width * scale_of(*w), a.height * scale_of(*w)));
}

void webview_toggle_devtools(GtkBackend& backend, NativeWindow&, CommandCall& call) {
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

void resources_close(GtkBackend&, NativeWindow&, CommandCall& call) {
  // Nothing this platform hands to pages is a resource, so no id names one.
  call.reject_text("No resource with that id");
}

// --- store ---
// The store named by the call's "path"; answers the call when it cannot be opened.
std::shared_ptr<Store> store_of(GtkBackend& backend, CommandCall& call) {
  auto path = call.text("path");
  if (!path) {
    call.reject_text(path.error());
    return nullptr;
  }
  auto store = backend.events().handle().open_store(*path);
  if (!store) {
    call.reject_text(store.error());
    return nullptr;
  }
  return *store;
}

std::optional<std::string> key_of(CommandCall& call) {
  auto key = call.text("key");
  if (!key) {
    call.reject_text(key.error());
    return std::nullopt;
  }
  return *key;
}

void store_load(GtkBackend& backend, NativeWindow&, CommandCall& call) {
  if (store_of(backend, call)) call.resolve(JsonValue(nullptr));
}
void store_get_store(GtkBackend& backend, NativeWindow&, CommandCall& call) {
  if (store_of(backend, call)) call.resolve(JsonValue(true));
}
void store_get(GtkBackend& backend, NativeWindow&, CommandCall& call) {
  auto store = store_of(backend, call);
  if (!store) return;
  auto key = key_of(call);
  if (!key) return;
  call.resolve(store->get(*key).value_or(JsonValue(nullptr)));
}
void store_has(GtkBackend& backend, NativeWindow&, CommandCall& call) {
  auto store = store_of(backend, call);
  if (!store) return;
  if (auto key = key_of(call)) call.resolve(JsonValue(store->has(*key)));
}
void store_set(GtkBackend& backend, NativeWindow&, CommandCall& call) {
  auto store = store_of(backend, call);
  if (!store) return;
  auto key = key_of(call);
  if (!key) return;
  auto value = call.optional_value("value");
  if (!value) return call.reject_text(value.error());
  store->set(*key, *value ? **value : JsonValue(nullptr));
  call.resolve(JsonValue(nullptr));
}
void store_delete(GtkBackend& backend, NativeWindow&, CommandCall& call) {
  auto store = store_of(backend, call);
  if (!store) return;
  if (auto key = key_of(call)) call.resolve(JsonValue(store->remove(*key)));
}
void store_entries(GtkBackend& backend, NativeWindow&, CommandCall& call) {
  auto store = store_of(backend, call);
  if (!store) return;
  JsonValue list = JsonValue::array();
  const JsonValue entries = store->entries();
  for (const auto& [key, value] : entries.items()) list.push_back(JsonValue::array({key, value}));
  call.resolve(list);
}
void store_keys(GtkBackend& backend, NativeWindow&, CommandCall& call) {
  auto store = store_of(backend, call);
  if (!store) return;
  JsonValue list = JsonValue::array();
  for (const std::string& key : store->keys()) list.push_back(key);
  call.resolve(list);
}
void store_values(GtkBackend& backend, NativeWindow&, CommandCall& call) {
  auto store = store_of(backend, call);
  if (!store) return;
  JsonValue list = JsonValue::array();
  const JsonValue entries = store->entries();
  for (const auto& [key, value] : entries.items()) list.push_back(value);
  call.resolve(list);
}
void store_length(GtkBackend& backend, NativeWindow&, CommandCall& call) {
  auto store = store_of(backend, call);
  if (store) call.resolve(JsonValue(store->keys().size()));
}
// Stores have no defaults, so a reset empties the store as a clear does.
void store_clear(GtkBackend& backend, NativeWindow&, CommandCall& call) {
  auto store = store_of(backend, call);
  if (!store) return;
  store->clear();
  call.resolve(JsonValue(nullptr));
}
void store_save(GtkBackend& backend, NativeWindow&, CommandCall& call) {
  auto store = store_of(backend, call);
  if (!store) return;
  if (auto saved = store->save(); !saved) return call.reject_text(saved.error());
  call.resolve(JsonValue(nullptr));
}

// --- path ---
std::optional<std::string> path_arg(CommandCall& call) {
  auto path = call.text("path");
  if (!path) {
    call.reject_text(path.error());
    return std::nullopt;
  }
  return *path;
}

std::optional<std::filesystem::path> joined(CommandCall& call) {
  auto parts = call.optional_value("paths");
  if (!parts) {
    call.reject_text(parts.error());
    return std::nullopt;
  }
  if (!*parts || !(*parts)->is_array()) {
    call.reject_text(call.rejection("paths", "expected a list of path texts"));
    return std::nullopt;
  }
  std::filesystem::path out;
  for (const JsonValue& part : **parts) {
    if (!part.is_string()) {
      call.reject_text(call.rejection("paths", "expected a list of path texts"));
      return std::nullopt;
    }
    out /= part.get<std::string>();
  }
  return out;
}

void path_basename(GtkBackend&, NativeWindow&, CommandCall& call) {
  if (auto p = path_arg(call)) call.resolve(JsonValue(std::filesystem::path(*p).filename().string()));
}
void path_dirname(GtkBackend&, NativeWindow&, CommandCall& call) {
  if (auto p = path_arg(call)) call.resolve(JsonValue(std::filesystem::path(*p).parent_path().string()));
}
void path_extname(GtkBackend&, NativeWindow&, CommandCall& call) {
  if (auto p = path_arg(call)) {
    std::string ext = std::filesystem::path(*p).extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    call.resolve(JsonValue(ext));
  }
}
void path_is_absolute(GtkBackend&, NativeWindow&, CommandCall& call) {
  if (auto p = path_arg(call)) call.resolve(JsonValue(std::filesystem::path(*p).is_absolute()));
}
void path_join(GtkBackend&, NativeWindow&, CommandCall& call) {
  if (auto p = joined(call)) call.resolve(JsonValue(p->string()));
}
void path_normalize(GtkBackend&, NativeWindow&, CommandCall& call) {
  if (auto p = path_arg(call)) call.resolve(JsonValue(std::filesystem::path(*p).lexically_normal().string()));
}
void path_resolve(GtkBackend&, NativeWindow&, CommandCall& call) {
  auto p = joined(call);
  if (!p) return;
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(*p, ec);
  if (ec) return call.reject_text("Cannot resolve " + p->string() + ": " + ec.message());
  call.resolve(JsonValue(absolute.lexically_normal().string()));
}
void path_system_folder(GtkBackend& backend, NativeWindow&, CommandCall& call) {
  auto folder = call.text("folder");
  if (!folder) return call.reject_text(folder.error());
  const std::string& id = backend.context().identifier;
  const std::pair<std::string_view, GUserDirectory> special[] = {
      {"desktop", G_USER_DIRECTORY_DESKTOP}, {"documents", G_USER_DIRECTORY_DOCUMENTS},
      {"downloads", G_USER_DIRECTORY_DOWNLOAD}, {"music", G_USER_DIRECTORY_MUSIC},
      {"pictures", G_USER_DIRECTORY_PICTURES}, {"videos", G_USER_DIRECTORY_VIDEOS},
      {"public", G_USER_DIRECTORY_PUBLIC_SHARE}, {"templates", G_USER_DIRECTORY_TEMPLATES}};
  for (const auto& [name, dir] : special) {
    if (*folder == name) {
      const char* path = g_get_user_special_dir(dir);
      if (!path) return call.reject_text("The " + *folder + " folder is not set up");
      return call.resolve(JsonValue(std::string(path)));
    }
  }
  std::optional<std::filesystem::path> path;
  if (*folder == "home") path = g_get_home_dir();
  else if (*folder == "temp") path = g_get_tmp_dir();
  else if (*folder == "data") path = g_get_user_data_dir();
  else if (*folder == "config") path = g_get_user_config_dir();
  else if (*folder == "cache") path = g_get_user_cache_dir();
  else if (*folder == "app_data") {
    if (backend.context().data_dir) path = *backend.context().data_dir;
    else if (auto dir = app_data_dir(id)) path = *dir;
    else return call.reject_text(dir.error());
  } else if (*folder == "app_config") path = std::filesystem::path(g_get_user_config_dir()) / id;
  else if (*folder == "app_cache") path = std::filesystem::path(g_get_user_cache_dir()) / id;
  if (!path) return call.reject_text("Unknown system folder " + *folder);
  call.resolve(JsonValue(path->string()));
}

const std::unordered_map<std::string_view, Operation>& operations() {
  static const std::unordered_map<std::string_view, Operation> table = {
      {"app.name", app_name},
      {"app.version", app_version},
      {"app.identifier", app_identifier},
      {"app.bundle_type", app_bundle_type},
      {"app.framework_version", app_framework_version},
      {"dialog.message", dialog_message},
      {"dialog.ask", dialog_ask},
      {"dialog.confirm", dialog_confirm},
      {"dialog.open", dialog_open},
      {"dialog.save", dialog_save},
      {"event.emit", event_emit},
      {"event.emit_to", event_emit_to},
      {"event.listen", event_listen},
      {"event.unlisten", event_unlisten},
      {"opener.open_url", opener_open_url},
      {"opener.reveal_path", opener_reveal_path},
      {"resources.close", resources_close},
      {"store.load", store_load},
      {"store.get_store", store_get_store},
      {"store.get", store_get},
      {"store.has", store_has},
      {"store.set", store_set},
      {"store.delete", store_delete},
      {"store.entries", store_entries},
      {"store.keys", store_keys},
      {"store.values", store_values},
      {"store.length", store_length},
      {"store.clear", store_clear},
      {"store.reset", store_clear},
      {"store.save", store_save},
      {"path.basename", path_basename},
      {"path.dirname", path_dirname},
      {"path.extname", path_extname},
      {"path.is_absolute", path_is_absolute},
      {"path.join", path_join},
      {"path.normalize", path_normalize},
      {"path.resolve", path_resolve},
      {"path.system_folder", path_system_folder},
      {"webview.list", webview_list},
      {"webview.position", webview_position},
      {"webview.size", webview_size},
      {"webview.toggle_devtools", webview_toggle_devtools},
      {"window.title", window_query<Title>()},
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
      {"window.list", list_windows},
      {"window.is_visible", window_query<IsVisible>()},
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
      {"window.close", close_window},
      {"window.set_title", set_title},
  };
  return table;
}

}  // namespace

void GtkBackend::run_framework_operation(NativeWindow& caller, CommandCall call) {
  const auto& table = operations();
  auto it = table.find(call.name());
  Operation op = it == table.end() ? not_supported : it->second;
  op(*this, caller, call);
}

std::vector<std::string_view> supported_operations() {
  std::vector<std::string_view> keys;
  for (const auto& [key, op] : operations()) keys.push_back(key);
  return keys;
}

}  // namespace platform::gtk
