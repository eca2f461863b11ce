#include "gtk_backend.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <iostream>


#include "gtk_services.hpp"
#include "page_scripts.hpp"
#include "common/page_protocol.hpp"

namespace platform::gtk {

namespace {

constexpr const char* kScheme = "tarnwick";
constexpr const char* kOrigin = "tarnwick://localhost/";
constexpr const char* kMessageHandler = "tarnwick";

// Signal data that names a window by label, so a late signal never touches a freed window.
struct WindowRef {
  GtkBackend* backend;
  std::string label;
};

void free_window_ref(gpointer data, GClosure*) { delete static_cast<WindowRef*>(data); }

template <class Fn>
void connect(gpointer instance, const char* signal, Fn handler, GtkBackend* backend, const std::string& label,
             GConnectFlags flags = GConnectFlags(0)) {
  g_signal_connect_data(instance, signal, G_CALLBACK(handler), new WindowRef{backend, label}, free_window_ref,
                        flags);
}

std::string json_string(std::string_view text) { return JsonText::string(text).text; }

struct KeyBinding {
  guint key = 0;
  GdkModifierType modifiers = GdkModifierType(0);
};

std::optional<KeyBinding> key_binding(const Accelerator& accelerator) {
  KeyBinding binding;
  int mods = 0;
  if (accelerator.control) mods |= GDK_CONTROL_MASK;
  if (accelerator.shift) mods |= GDK_SHIFT_MASK;
  if (accelerator.alt) mods |= GDK_MOD1_MASK;
  if (accelerator.super) mods |= GDK_SUPER_MASK;
  binding.modifiers = GdkModifierType(mods);
  static const std::pair<std::string_view, guint> named[] = {
      {"Enter", GDK_KEY_Return},   {"Return", GDK_KEY_Return}, {"Plus", GDK_KEY_plus},
      {"Minus", GDK_KEY_minus},    {"Space", GDK_KEY_space},   {"Tab", GDK_KEY_Tab},
      {"Escape", GDK_KEY_Escape},  {"Esc", GDK_KEY_Escape},    {"Backspace", GDK_KEY_BackSpace},
      {"Delete", GDK_KEY_Delete},  {"Up", GDK_KEY_Up},         {"Down", GDK_KEY_Down},
      {"Left", GDK_KEY_Left},      {"Right", GDK_KEY_Right},   {"Home", GDK_KEY_Home},
      {"End", GDK_KEY_End},        {"PageUp", GDK_KEY_Page_Up}, {"PageDown", GDK_KEY_Page_Down},
      {"Comma", GDK_KEY_comma},    {"Period", GDK_KEY_period},
  };
  for (const auto& [name, key] : named) {
    if (accelerator.key == name) {
      binding.key = key;
      return binding;
    }
  }
  if (accelerator.key.size() == 1) {
    binding.key = gdk_keyval_to_lower(gdk_unicode_to_keyval(static_cast<unsigned char>(accelerator.key[0])));
    return binding;
  }
  binding.key = gdk_keyval_from_name(accelerator.key.c_str());
  if (binding.key == GDK_KEY_VoidSymbol || binding.key == 0) return std::nullopt;
  return binding;
}

std::filesystem::path webview_data_folder(const AppContext& context) {
  if (context.data_dir) return *context.data_dir / "webview";
  auto base = app_data_dir(context.identifier);
  if (base) return *base / "webview";
  return std::filesystem::path(g_get_user_data_dir()) / context.identifier / "webview";
}

}  // namespace

GtkBackend::GtkBackend() = default;

GtkBackend::~GtkBackend() {
  alive_.reset();
  destroy_all();
  if (icon_) g_object_unref(icon_);
  if (web_context_) g_object_unref(web_context_);
  if (loop_) g_main_loop_unref(loop_);
}

std::expected<void, std::string> GtkBackend::attach(BackendEvents& events, const AppContext& context) {
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::unexpected(std::string("Failed to initialise GTK: cannot open the display"));
  }
  events_ = &events;
  context_ = context;
  main_thread_ = std::this_thread::get_id();
  loop_ = g_main_loop_new(nullptr, FALSE);
  dialog_ = std::make_unique<GtkDialog>(*this);
  opener_ = std::make_unique<GtkOpener>();
  const char* automation = std::getenv("TARNWICK_AUTOMATION");
  automation_ = automation && std::string_view(automation) == "1";

  const std::filesystem::path data = webview_data_folder(context_);
  const std::filesystem::path cache = std::filesystem::path(g_get_user_cache_dir()) / context_.identifier / "webview";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(web_context_, kScheme, &GtkBackend::on_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  if (automation_) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(&GtkBackend::on_automation_started), this);
  }

  const auto& icon = context_.window_icon;
  if (icon.width > 0 && icon.height > 0 && icon.rgba.size() == std::size_t{icon.width} * icon.height * 4) {
    GBytes* bytes = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
    icon_ = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width), int(icon.height),
                                      int(icon.width) * 4);
    g_bytes_unref(bytes);
  }
  return {};
}

int GtkBackend::run() {
  post([this] { events_->ready(); });
  if (!exit_requested_) g_main_loop_run(loop_);
  // Jobs posted while the loop was ending still run; callers that come later get an error.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  loop_ended_ = true;
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  destroy_all();
  return exit_code_;
}

std::expected<void, std::string> GtkBackend::request_exit(int code) {
  if (!loop_) return std::unexpected(std::string("the event loop does not exist"));
  bool expected = false;
  if (exit_requested_.compare_exchange_strong(expected, true)) exit_code_ = code;
  // The pages close first, so that each may write what it still holds; begin_exit ends the loop.
  struct ExitJob {
    GtkBackend* backend;
    std::weak_ptr<bool> alive;
  };
  g_idle_add_full(
      G_PRIORITY_HIGH,
      +[](gpointer data) -> gboolean {
        auto* job = static_cast<ExitJob*>(data);
        if (job->alive.lock()) job->backend->guard("an exit request", [&] { job->backend->begin_exit(); });
        return G_SOURCE_REMOVE;
      },
      new ExitJob{this, alive_}, +[](gpointer data) { delete static_cast<ExitJob*>(data); });
  return {};
}

void GtkBackend::begin_exit() {
  if (!exiting_) {
    exiting_ = true;
    const std::vector<std::string> labels = order_;
    for (const std::string& label : labels) {
      if (NativeWindow* w = find(label)) close_through_page(*w);
    }
  }
  end_exit_when_released();
}

void GtkBackend::end_exit_when_released() {
  for (const auto& [label, w] : windows_) {
    if (!w->closing && !w->released_for_exit) return;
  }
  if (loop_) g_main_loop_quit(loop_);
}

namespace {
struct PostedJob {
  GtkBackend* backend;
  std::function<void()> job;
};
}  // namespace

void GtkBackend::post(std::function<void()> job) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        auto* posted = static_cast<PostedJob*>(data);
        posted->backend->guard("a posted job", posted->job);
        return G_SOURCE_REMOVE;
      },
      new PostedJob{this, std::move(job)}, +[](gpointer data) { delete static_cast<PostedJob*>(data); });
}

void GtkBackend::detach() { destroy_all(); }

void GtkBackend::guard(const char* where, const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& e) {
    std::cerr << "Tarnwick: a failure escaped " << where << ": " << e.what() << '\n';
    exit_requested_ = true;
    exit_code_ = 101;
    if (loop_) g_main_loop_quit(loop_);
  }
}

namespace {

template <class T>
struct is_expected : std::false_type {};
template <class V, class E>
struct is_expected<std::expected<V, E>> : std::true_type {};

// What a window operation answers once the event loop has ended.
template <class T>
T loop_ended_answer() {
  if constexpr (is_expected<T>::value) {
    return std::unexpected(std::string("the event loop has ended"));
  } else {
    return T{};
  }
}

}  // namespace

template <class T>
T GtkBackend::on_main(std::function<T()> job) {
  if (on_main_thread() || !loop_) return job();
  if (loop_ended_) return loop_ended_answer<T>();
  // The waiter may give up when the loop ends first; the job then must never run.
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    bool cancelled = false;
    bool finished = false;
    std::optional<T> result;
    std::exception_ptr failure;
  };
  auto shared = std::make_shared<Shared>();
  post([shared, &job] {
    std::unique_lock lock(shared->mutex);
    if (shared->cancelled) return;
    try {
      shared->result.emplace(job());
    } catch (...) {
      shared->failure = std::current_exception();
    }
    shared->finished = true;
    shared->done.notify_all();
  });
  std::unique_lock lock(shared->mutex);
  while (!shared->finished) {
    const bool timed_out = shared->done.wait_for(lock, std::chrono::milliseconds(50)) == std::cv_status::timeout;
    if (timed_out && loop_ended_ && !shared->finished) {
      shared->cancelled = true;
      return loop_ended_answer<T>();
    }
  }
  if (shared->failure) std::rethrow_exception(shared->failure);
  return std::move(*shared->result);
}

NativeWindow* GtkBackend::find(std::string_view label) {
  auto it = windows_.find(label);
  if (it == windows_.end() || it->second->closing) return nullptr;
  return it->second.get();
}

std::expected<void, std::string> GtkBackend::create_window(const WindowSpec& spec) {
  return on_main<std::expected<void, std::string>>([&]() -> std::expected<void, std::string> {
    if (auto valid = validate_window_label(spec.label); !valid) return std::unexpected(valid.error());
    if (windows_.contains(spec.label)) {
      return std::unexpected("a window with the label `" + spec.label + "` already exists");
    }
    auto native = std::make_unique<NativeWindow>();
    NativeWindow& w = *native;
    w.label = spec.label;
    w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(w.window), spec.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(w.window), std::max(1, int(std::lround(spec.width))),
                                std::max(1, int(std::lround(spec.height))));
    if (icon_) gtk_window_set_icon(GTK_WINDOW(w.window), icon_);
    w.box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(w.window), w.box);
    w.menu_bar = gtk_menu_bar_new();
    gtk_box_pack_start(GTK_BOX(w.box), w.menu_bar, FALSE, FALSE, 0);
    w.accel_group = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(w.window), w.accel_group);

    w.content = webkit_user_content_manager_new();
    connect(w.content, "script-message-received::tarnwick", &GtkBackend::on_script_message, this, w.label);
    webkit_user_content_manager_register_script_message_handler(w.content, kMessageHandler);
    std::vector<std::string> scripts;
    scripts.push_back("Object.defineProperty(window, '__TARNWICK_INTERNALS__', {value: Object.freeze({label: " +
                      json_string(spec.label) + "})});");
    for (std::string_view script : page_scripts()) scripts.emplace_back(script);
    for (const std::string& script : spec.init_scripts) scripts.push_back(script);
    for (const std::string& source : scripts) {
      WebKitUserScript* script =
          webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(w.content, script);
      webkit_user_script_unref(script);
    }

    w.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                          w.content, "is-controlled-by-automation", gboolean(automation_), nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(w.view);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    const char* devtools = std::getenv("TARNWICK_DEVTOOLS");
    webkit_settings_set_enable_developer_extras(settings, automation_ || (devtools && *devtools == '1'));
    connect(w.view, "decide-policy", &GtkBackend::on_decide_policy, this, w.label);
    connect(w.view, "create", &GtkBackend::on_create, this, w.label);
    // A page's window.close() and an automation session's end close the window as a request would.
    connect(w.view, "close",
            +[](WebKitWebView*, gpointer data) {
              auto* ref = static_cast<WindowRef*>(data);
              if (NativeWindow* found = ref->backend->find(ref->label)) ref->backend->begin_close(*found);
            },
            this, w.label);
    gtk_box_pack_start(GTK_BOX(w.box), GTK_WIDGET(w.view), TRUE, TRUE, 0);

    connect(w.window, "delete-event", &GtkBackend::on_delete, this, w.label);
    connect(w.window, "configure-event", &GtkBackend::on_configure, this, w.label);
    connect(w.window, "key-press-event", &GtkBackend::on_key_press, this, w.label);
    connect(w.window, "focus-in-event", &GtkBackend::on_focus_change, this, w.label);
    connect(w.window, "focus-out-event", &GtkBackend::on_focus_change, this, w.label);
    connect(w.window, "destroy",
            +[](GtkWidget*, gpointer data) {
              auto* ref = static_cast<WindowRef*>(data);
              ref->backend->guard("a window's destruction", [&] { ref->backend->finish_close(ref->label); });
            },
            this, w.label);

    std::string page = spec.page;
    while (page.starts_with('/')) page.erase(0, 1);
    windows_.emplace(w.label, std::move(native));
    order_.push_back(w.label);
    install_menu(w);
    gtk_widget_show_all(w.box);
    if (spec.visible) gtk_widget_show(w.window);
    webkit_web_view_load_uri(w.view, (std::string(kOrigin) + page).c_str());
    return {};
  });
}

bool GtkBackend::has_window(std::string_view label) {
  return on_main<bool>([&] { return find(label) != nullptr; });
}

std::vector<std::string> GtkBackend::window_labels() {
  return on_main<std::vector<std::string>>([&] {
    std::vector<std::string> labels;
    for (const std::string& label : order_) {
      if (find(label)) labels.push_back(label);
    }
    return labels;
  });
}

#define TARNWICK_WITH_WINDOW(type, ...)                                                     \
  on_main<std::expected<type, std::string>>([&]() -> std::expected<type, std::string> {     \
    NativeWindow* w = find(label);                                                          \
    if (!w) return std::unexpected(window_not_found_text(label));                           \
    __VA_ARGS__                                                                             \
  })

std::expected<std::string, std::string> GtkBackend::window_title(std::string_view label) {
  return TARNWICK_WITH_WINDOW(std::string, {
    const char* title = gtk_window_get_title(GTK_WINDOW(w->window));
    return std::string(title ? title : "");
  });
}

std::expected<void, std::string> GtkBackend::set_window_title(std::string_view label, std::string_view title) {
  return TARNWICK_WITH_WINDOW(void, {
    gtk_window_set_title(GTK_WINDOW(w->window), std::string(title).c_str());
    return {};
  });
}

std::expected<void, std::string> GtkBackend::show_window(std::string_view label) {
  return TARNWICK_WITH_WINDOW(void, {
    gtk_widget_show(w->window);
    return {};
  });
}

std::expected<void, std::string> GtkBackend::hide_window(std::string_view label) {
  return TARNWICK_WITH_WINDOW(void, {
    gtk_widget_hide(w->window);
    return {};
  });
}

std::expected<void, std::string> GtkBackend::focus_window(std::string_view label) {
  return TARNWICK_WITH_WINDOW(void, {
    gtk_window_present(GTK_WINDOW(w->window));
    gtk_widget_grab_focus(GTK_WIDGET(w->view));
    return {};
  });
}

std::expected<bool, std::string> GtkBackend::is_window_visible(std::string_view label) {
  return TARNWICK_WITH_WINDOW(bool, { return bool(gtk_widget_get_visible(w->window)); });
}

std::expected<PhysicalSize, std::string> GtkBackend::window_inner_size(std::string_view label) {
  return TARNWICK_WITH_WINDOW(PhysicalSize, {
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(w->window), &width, &height);
    const int scale = gtk_widget_get_scale_factor(w->window);
    return PhysicalSize{std::uint32_t(std::max(0, width * scale)), std::uint32_t(std::max(0, height * scale))};
  });
}

std::expected<void, std::string> GtkBackend::eval_script(std::string_view label, std::string_view script) {
  return TARNWICK_WITH_WINDOW(void, {
    webkit_web_view_evaluate_javascript(w->view, script.data(), gssize(script.size()), nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
    return {};
  });
}

std::expected<void, std::string> GtkBackend::close_window(std::string_view label) {
  return TARNWICK_WITH_WINDOW(void, {
    begin_close(*w);
    return {};
  });
}

std::expected<void, std::string> GtkBackend::emit_to_page(std::string_view label, std::string_view event,
                                                          const JsonText& payload,
                                                          std::span<const std::uint64_t> listeners) {
  return TARNWICK_WITH_WINDOW(void, {
    if (listeners.empty()) return {};
    const std::string script = dispatch_script(listeners, event, payload);
    webkit_web_view_evaluate_javascript(w->view, script.data(), gssize(script.size()), nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
    return {};
  });
}

#undef TARNWICK_WITH_WINDOW

std::expected<void, std::string> GtkBackend::set_menu(const Menu& menu) {
  if (auto valid = validate_menu(menu); !valid) return valid;
  return on_main<std::expected<void, std::string>>([&]() -> std::expected<void, std::string> {
    menu_ = menu;
    for (const std::string& label : order_) {
      if (NativeWindow* w = find(label)) install_menu(*w);
    }
    return {};
  });
}

void GtkBackend::install_menu(NativeWindow& w) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(w.menu_bar));
  for (GList* it = children; it; it = it->next) gtk_widget_destroy(GTK_WIDGET(it->data));
  g_list_free(children);
  gtk_window_remove_accel_group(GTK_WINDOW(w.window), w.accel_group);
  g_object_unref(w.accel_group);
  w.accel_group = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(w.window), w.accel_group);
  if (!menu_) return;

  std::function<void(GtkWidget*, const std::vector<MenuEntry>&)> fill = [&](GtkWidget* shell,
                                                                             const std::vector<MenuEntry>& entries) {
    for (const MenuEntry& entry : entries) {
      if (std::holds_alternative<MenuSeparator>(entry.value)) {
        gtk_menu_shell_append(GTK_MENU_SHELL(shell), gtk_separator_menu_item_new());
      } else if (const auto* item = std::get_if<MenuItem>(&entry.value)) {
        GtkWidget* widget = gtk_menu_item_new_with_label(item->text.c_str());
        gtk_widget_set_sensitive(widget, item->enabled);
        if (item->accelerator) {
          if (auto parsed = parse_accelerator(*item->accelerator)) {
            if (auto binding = key_binding(*parsed)) {
              gtk_widget_add_accelerator(widget, "activate", w.accel_group, binding->key, binding->modifiers,
                                         GTK_ACCEL_VISIBLE);
            }
          }
        }
        connect(widget, "activate",
                +[](GtkMenuItem*, gpointer data) {
                  auto* ref = static_cast<WindowRef*>(data);
                  GtkBackend* backend = ref->backend;
                  const std::string id = ref->label;
                  // Runs after the menu has closed, so a handler may rebuild the menu freely.
                  backend->post([backend, id] { backend->guard("the menu handler", [&] { backend->events().menu_event(id); }); });
                },
                this, item->id);
        gtk_menu_shell_append(GTK_MENU_SHELL(shell), widget);
      } else if (const auto* sub = std::get_if<Submenu>(&entry.value)) {
        GtkWidget* widget = gtk_menu_item_new_with_label(sub->text.c_str());
        gtk_widget_set_sensitive(widget, sub->enabled);
        GtkWidget* menu = gtk_menu_new();
        gtk_menu_set_accel_group(GTK_MENU(menu), w.accel_group);
        fill(menu, sub->entries);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), menu);
        gtk_menu_shell_append(GTK_MENU_SHELL(shell), widget);
      }
    }
  };
  for (const Submenu& sub : menu_->submenus) {
    std::vector<MenuEntry> one;
    one.push_back(MenuEntry{sub});
    fill(w.menu_bar, one);
  }
  gtk_widget_show_all(w.menu_bar);
}

std::optional<Monitor> GtkBackend::monitor_info(GdkMonitor* monitor) const {
  if (!monitor) return std::nullopt;
  GdkRectangle geometry;
  gdk_monitor_get_geometry(monitor, &geometry);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  Monitor info;
  const char* model = gdk_monitor_get_model(monitor);
  info.name = model ? model : "";
  info.scale_factor = scale;
  info.x = geometry.x * scale;
  info.y = geometry.y * scale;
  info.size = {std::uint32_t(std::max(0, geometry.width * scale)),
               std::uint32_t(std::max(0, geometry.height * scale))};
  return info;
}

std::expected<std::optional<Monitor>, std::string> GtkBackend::primary_monitor() {
  return on_main<std::expected<std::optional<Monitor>, std::string>>(
      [&]() -> std::expected<std::optional<Monitor>, std::string> {
        GdkDisplay* display = gdk_display_get_default();
        if (!display) return std::unexpected(std::string("no display"));
        return monitor_info(gdk_display_get_monitor_at_point(display, 0, 0));
      });
}

Dialog& GtkBackend::dialog() { return *dialog_; }
Opener& GtkBackend::opener() { return *opener_; }

void GtkBackend::close_through_page(NativeWindow& w) {
  if (w.closing || w.released_for_exit) return;
  if (!w.page_close_pending) {
    w.page_close_pending = true;
    w.page_close_deadline = g_get_monotonic_time() + kPageCloseBoundUs;
    w.page_close_timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, kPageCloseRetryMs,
        +[](gpointer data) -> gboolean {
          auto* ref = static_cast<WindowRef*>(data);
          GtkBackend* self = ref->backend;
          NativeWindow* found = self->find(ref->label);
          if (!found || !found->page_close_pending) return G_SOURCE_REMOVE;
          if (g_get_monotonic_time() < found->page_close_deadline) {
            self->ask_page_to_close(*found);
            return G_SOURCE_CONTINUE;
          }
          // A page that is hung, or never finishes, cannot keep its window (or the program) alive.
          found->page_close_timer = 0;
          self->guard("closing a window", [&] { self->begin_close(*found); });
          return G_SOURCE_REMOVE;
        },
        new WindowRef{this, w.label}, +[](gpointer data) { delete static_cast<WindowRef*>(data); });
  }
  ask_page_to_close(w);
}

namespace {
struct CloseQuestion {
  GtkBackend* backend;
  std::weak_ptr<bool> alive;
  std::string label;
};
}  // namespace

void GtkBackend::ask_page_to_close(NativeWindow& w) {
  // One question at a time: a hung page is not sent more while it has not answered.
  if (w.page_close_asked) return;
  w.page_close_asked = true;
  // WebKit's own try-close shows a page's before-unload prompt only after a user gesture, so the
  // bridge runs the page's before-unload listeners itself; the answer says whether one held on.
  static constexpr std::string_view script =
      "!!(window.__TARNWICK_IPC__ && window.__TARNWICK_IPC__.closeRequested && "
      "window.__TARNWICK_IPC__.closeRequested())";
  webkit_web_view_evaluate_javascript(
      w.view, script.data(), gssize(script.size()), nullptr, nullptr, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<CloseQuestion> question(static_cast<CloseQuestion*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
        // A page that cannot answer (no bridge, a failed script) does not hold its window.
        const bool holds = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
        if (value) g_object_unref(value);
        if (error) g_error_free(error);
        if (!question->alive.lock()) return;
        GtkBackend* self = question->backend;
        NativeWindow* found = self->find(question->label);
        if (!found || !found->page_close_pending) return;
        found->page_close_asked = false;
        if (!holds) self->guard("closing a window", [&] { self->begin_close(*found); });
      },
      new CloseQuestion{this, alive_, w.label});
}

void GtkBackend::stop_page_close(NativeWindow& w) {
  if (w.page_close_timer) g_source_remove(w.page_close_timer);
  w.page_close_timer = 0;
  w.page_close_pending = false;
  w.page_close_asked = false;
}

void GtkBackend::begin_close(NativeWindow& w) {
  if (w.closing) return;
  stop_page_close(w);
  if (exiting_) {
    // Windows go all at once when the loop ends; until then one that let go only disappears.
    w.released_for_exit = true;
    gtk_widget_hide(w.window);
    end_exit_when_released();
    return;
  }
  const std::string label = w.label;
  WindowEvent event;
  event.kind = WindowEvent::Kind::CloseRequested;
  guard("the window-event handler", [&] { events_->window_event(label, event); });
  // The handler may have closed the window itself.
  auto it = windows_.find(label);
  if (it == windows_.end() || it->second->closing) return;
  it->second->closing = true;
  // Destroyed from the loop, never inside a signal of the window's own web view.
  post([this, label] {
    auto found = windows_.find(label);
    if (found != windows_.end()) gtk_widget_destroy(found->second->window);
  });
}

void GtkBackend::finish_close(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  std::unique_ptr<NativeWindow> gone = std::move(it->second);
  windows_.erase(it);
  std::erase(order_, label);
  if (gone->accel_group) g_object_unref(gone->accel_group);
  if (gone->content) g_object_unref(gone->content);
  if (gone->page_close_timer) g_source_remove(gone->page_close_timer);
  if (tearing_down_) return;
  WindowEvent event;
  event.kind = WindowEvent::Kind::Destroyed;
  events_->window_event(label, event);
  if (exiting_) end_exit_when_released();
  else if (windows_.empty()) (void)request_exit(0);
}

void GtkBackend::destroy_all() {
  tearing_down_ = true;
  while (!windows_.empty()) {
    NativeWindow& w = *windows_.begin()->second;
    const std::string label = w.label;
    w.closing = true;
    gtk_widget_destroy(w.window);
    if (windows_.contains(label)) finish_close(label);
  }
}

void GtkBackend::settle(const std::string& label, std::uint64_t id, bool ok, const std::string& json) {
  NativeWindow* w = find(label);
  if (!w) return;
  const std::string script = settle_script(id, ok, json);
  webkit_web_view_evaluate_javascript(w->view, script.data(), gssize(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
  // A page that holds its window is usually waiting for this answer (its save); ask at once.
  if (w->page_close_pending) ask_page_to_close(*w);
}

void GtkBackend::answer_page(std::string_view label, std::uint64_t id, bool ok, const JsonText& json) {
  auto deliver = [alive = std::weak_ptr<bool>(alive_), this, label = std::string(label), id, ok, text = json.text] {
    if (alive.lock()) settle(label, id, ok, text);
  };
  if (on_main_thread()) deliver();
  else post(std::move(deliver));
}

std::string GtkBackend::framework_version() const {
  return "gtk " + std::to_string(gtk_get_major_version()) + "." + std::to_string(gtk_get_minor_version()) +
         ", webkitgtk " + std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version());
}

void GtkBackend::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* ref = static_cast<WindowRef*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  gsize size = 0;
  const char* text = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // The bytes end in a NUL that is not part of the text.
  if (size > 0 && text[size - 1] == '\0') --size;
  GtkBackend* self = ref->backend;
  if (self->find(ref->label)) {
    self->guard("a command call", [&] { self->events().page_message(ref->label, std::string_view(text, size)); });
  }
  g_bytes_unref(bytes);
}

gboolean GtkBackend::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* ref = static_cast<WindowRef*>(data);
  if (NativeWindow* w = ref->backend->find(ref->label)) ref->backend->close_through_page(*w);
  return TRUE;  // the window goes once its page lets go
}

gboolean GtkBackend::on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
  auto* ref = static_cast<WindowRef*>(data);
  NativeWindow* w = ref->backend->find(ref->label);
  if (!w) return FALSE;
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
  const int scale = gtk_widget_get_scale_factor(widget);
  const PhysicalSize size{std::uint32_t(std::max(0, width * scale)), std::uint32_t(std::max(0, height * scale))};
  if (size == w->last_size) return FALSE;
  w->last_size = size;
  WindowEvent event;
  event.kind = WindowEvent::Kind::Resized;
  event.size = size;
  const std::string label = ref->label;
  ref->backend->guard("the window-event handler", [&] { ref->backend->events().window_event(label, event); });
  return FALSE;
}

gboolean GtkBackend::on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer) {
  // The page sees a key first; WebKit hands back the keys the page left alone, and only those
  // may trigger a menu accelerator.
  GtkWindow* window = GTK_WINDOW(widget);
  if (gtk_window_propagate_key_event(window, event)) return TRUE;
  if (gtk_window_activate_key(window, event)) return TRUE;
  return FALSE;
}

gboolean GtkBackend::on_focus_change(GtkWidget*, GdkEventFocus* focus, gpointer data) {
  auto* ref = static_cast<WindowRef*>(data);
  if (!ref->backend->find(ref->label)) return FALSE;
  WindowEvent event;
  event.kind = WindowEvent::Kind::Focused;
  event.focused = focus->in != 0;
  const std::string label = ref->label;
  ref->backend->guard("the window-event handler", [&] { ref->backend->events().window_event(label, event); });
  return FALSE;
}

gboolean GtkBackend::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A page stays within the embedded files; web links reach the browser only through the opener.
  if (uri && (std::string_view(uri).starts_with(kOrigin) || std::string_view(uri) == "about:blank")) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

GtkWidget* GtkBackend::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void GtkBackend::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<GtkBackend*>(data);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  char* decoded = g_uri_unescape_string(raw_path ? raw_path : "/", nullptr);
  std::optional<Asset> asset;
  if (decoded && self->context_.resolve_asset) {
    self->guard("serving a page", [&] { asset = self->context_.resolve_asset(decoded); });
  }
  g_free(decoded);
  if (!asset) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no embedded file for %s", raw_path);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* bytes = new std::string(std::move(asset->bytes));
  GBytes* body = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                            +[](gpointer p) { delete static_cast<std::string*>(p); }, bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_content_type(response, asset->mime_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

void GtkBackend::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* self = static_cast<GtkBackend*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, self->context_.product_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkBackend::on_automation_create_view), self);
}

WebKitWebView* GtkBackend::on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  auto* self = static_cast<GtkBackend*>(data);
  // The driver gets the windows the program opened, oldest first, before any new one.
  for (const std::string& label : self->order_) {
    NativeWindow* w = self->find(label);
    if (w && !w->handed_to_automation) {
      w->handed_to_automation = true;
      gtk_widget_show(w->window);
      return w->view;
    }
  }
  WindowSpec spec;
  spec.label = "automation-" + std::to_string(self->order_.size() + 1);
  spec.page = "index.html";
  spec.title = self->context_.product_name;
  if (!self->create_window(spec)) return nullptr;
  NativeWindow* w = self->find(spec.label);
  w->handed_to_automation = true;
  return w->view;
}

std::expected<std::vector<NativeMenuNode>, std::string> GtkBackend::menu_bar_of(std::string_view label) {
  using Result = std::expected<std::vector<NativeMenuNode>, std::string>;
  return on_main<Result>([&]() -> Result {
    NativeWindow* w = find(label);
    if (!w) return std::unexpected(window_not_found_text(label));
    std::function<std::vector<NativeMenuNode>(GtkWidget*)> read = [&](GtkWidget* shell) {
      std::vector<NativeMenuNode> nodes;
      GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
      for (GList* it = children; it; it = it->next) {
        GtkWidget* child = GTK_WIDGET(it->data);
        NativeMenuNode node;
        node.sensitive = gtk_widget_get_sensitive(child);
        if (GTK_IS_SEPARATOR_MENU_ITEM(child)) {
          node.separator = true;
        } else if (GTK_IS_MENU_ITEM(child)) {
          const char* text = gtk_menu_item_get_label(GTK_MENU_ITEM(child));
          node.text = text ? text : "";
          if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(child))) node.children = read(sub);
        }
        nodes.push_back(std::move(node));
      }
      g_list_free(children);
      return nodes;
    };
    return read(w->menu_bar);
  });
}

std::expected<void, std::string> GtkBackend::resize(std::string_view label, int width, int height) {
  return on_main<std::expected<void, std::string>>([&]() -> std::expected<void, std::string> {
    NativeWindow* w = find(label);
    if (!w) return std::unexpected(window_not_found_text(label));
    gtk_window_resize(GTK_WINDOW(w->window), std::max(1, width), std::max(1, height));
    return {};
  });
}

}  // namespace platform::gtk

namespace platform {

std::shared_ptr<Backend> make_gtk_backend() { return std::make_shared<gtk::GtkBackend>(); }

std::expected<std::vector<NativeMenuNode>, std::string> read_native_menu_bar(Backend& backend,
                                                                             std::string_view label) {
  auto* gtk_backend = dynamic_cast<gtk::GtkBackend*>(&backend);
  if (!gtk_backend) return std::unexpected(std::string("not the GTK backend"));
  return gtk_backend->menu_bar_of(label);
}

std::expected<void, std::string> resize_native_window(Backend& backend, std::string_view label, int width,
                                                      int height) {
  auto* gtk_backend = dynamic_cast<gtk::GtkBackend*>(&backend);
  if (!gtk_backend) return std::unexpected(std::string("not the GTK backend"));
  return gtk_backend->resize(label, width, height);
}

}  // namespace platform
