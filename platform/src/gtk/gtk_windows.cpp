// Windows: each a menu bar above a web view, their operations, the page channel, and closing
// through the page.
#include "gtk_backend.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <sys/random.h>

#include "common/page_protocol.hpp"
#include "gtk_internal.hpp"
#include "gtk_on_main.hpp"
#include "page_scripts.hpp"

namespace platform::gtk {

namespace {

// The address without its fragment: a fragment moves within a page and never leaves it.
std::string_view without_fragment(std::string_view uri) { return uri.substr(0, uri.find('#')); }

// A secret of the window's bridge, which every call it sends carries.
std::expected<std::string, std::string> random_token() {
  unsigned char bytes[16];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    const ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got > 0) filled += std::size_t(got);
    else if (errno != EINTR) {
      return std::unexpected(std::string("no random bytes for the page channel: ") + std::strerror(errno));
    }
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

// The bridge writes a call as {"id":N,"token":"...",...}; the token is checked in place so a
// large call is not parsed twice.
bool carries_token(std::string_view message, std::string_view token) {
  constexpr std::string_view start = "{\"id\":";
  if (!message.starts_with(start)) return false;
  std::size_t at = start.size();
  while (at < message.size() && message[at] >= '0' && message[at] <= '9') ++at;
  if (at == start.size()) return false;
  const std::string expected = ",\"token\":\"" + std::string(token) + "\",";
  return message.substr(at).starts_with(expected);
}

// Whether a drag carries an address, which the web view would load (or run, for a
// "javascript:" one) when it is dropped anywhere but on an editable field.
bool drag_offers_address(GdkDragContext* context) {
  for (GList* it = gdk_drag_context_list_targets(context); it; it = it->next) {
    const GCharPtr name(gdk_atom_name(GDK_POINTER_TO_ATOM(it->data)));
    const std::string_view target = name ? std::string_view(name.get()) : std::string_view();
    if (target == "text/uri-list" || target == "_NETSCAPE_URL" || target == "text/x-moz-url") return true;
  }
  return false;
}

}  // namespace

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
    build_frame(w, spec);
    if (auto made = build_web_view(w, spec); !made) return made;
    apply_web_view_settings(w);
    connect_policies(w);
    connect_window_events(w);
    show_new_window(std::move(native), spec);
    return {};
  });
}

// The toplevel with its title, size and icon, and the menu bar at the top of its column.
void GtkBackend::build_frame(NativeWindow& w, const WindowSpec& spec) {
  w.label = spec.label;
  w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(w.window), spec.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(w.window), std::max(1, int(std::lround(spec.width))),
                              std::max(1, int(std::lround(spec.height))));
  if (icon_) gtk_window_set_icon(GTK_WINDOW(w.window), icon_.get());
  w.box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(w.window), w.box);
  w.menu_bar = gtk_menu_bar_new();
  gtk_box_pack_start(GTK_BOX(w.box), w.menu_bar, FALSE, FALSE, 0);
  w.accel_group.reset(gtk_accel_group_new());
  gtk_window_add_accel_group(GTK_WINDOW(w.window), w.accel_group.get());
}

// The web view with its own content manager: the page channel and the scripts that run at the
// start of every page, the bridge's first.
std::expected<void, std::string> GtkBackend::build_web_view(NativeWindow& w, const WindowSpec& spec) {
  w.content.reset(webkit_user_content_manager_new());
  connect(w.content.get(), "script-message-received::tarnwick", &GtkBackend::on_script_message, this, w.label);
  webkit_user_content_manager_register_script_message_handler(w.content.get(), kMessageHandler);
  auto token = random_token();
  if (!token) return std::unexpected(token.error());
  w.channel_token = std::move(*token);
  std::vector<std::string> scripts;
  // The bridge takes these and removes them; the token never reaches a frame, since the page
  // scripts run in the top frame only.
  scripts.push_back("Object.defineProperty(window, '__TARNWICK_INTERNALS__', {configurable: true, value: "
                    "Object.freeze({label: " + json_string(spec.label) + ", channel: " +
                    json_string(w.channel_token) + "})});");
  for (std::string_view script : page_scripts()) scripts.emplace_back(script);
  for (const std::string& script : spec.init_scripts) scripts.push_back(script);
  for (const std::string& source : scripts) {
    const UserScriptRef script(webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(w.content.get(), script.get());
  }

  w.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(), "user-content-manager",
                                        w.content.get(), "is-controlled-by-automation", gboolean(automation_), nullptr));
  gtk_box_pack_start(GTK_BOX(w.box), GTK_WIDGET(w.view), TRUE, TRUE, 0);
  return {};
}

void GtkBackend::apply_web_view_settings(NativeWindow& w) {
  WebKitSettings* settings = webkit_web_view_get_settings(w.view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  const char* devtools = std::getenv("TARNWICK_DEVTOOLS");
  webkit_settings_set_enable_developer_extras(settings, automation_ || (devtools && *devtools == '1'));
}

// What the web view may do beyond showing its page: navigation, new windows, the context menu,
// drops, and a page's own close.
void GtkBackend::connect_policies(NativeWindow& w) {
  connect(w.view, "decide-policy", &GtkBackend::on_decide_policy, this, w.label);
  connect(w.view, "create", &GtkBackend::on_create, this, w.label);
  connect(w.view, "context-menu", &GtkBackend::on_context_menu, this, w.label);
  // Ahead of the web view's own drop handling, which would load a dropped address.
  connect(w.view, "drag-motion", &GtkBackend::on_drag_motion, this, w.label);
  connect(w.view, "drag-drop", &GtkBackend::on_drag_drop, this, w.label);
  // A page's window.close() and an automation session's end close the window as a request would.
  connect(w.view, "close",
          +[](WebKitWebView*, gpointer data) {
            auto* ref = static_cast<WindowRef*>(data);
            if (NativeWindow* found = ref->backend->find(ref->label)) ref->backend->begin_close(*found);
          },
          this, w.label);
}

void GtkBackend::connect_window_events(NativeWindow& w) {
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
}

// The window joins the others and the menu, appears (or is realized hidden) and loads its page.
void GtkBackend::show_new_window(std::unique_ptr<NativeWindow> native, const WindowSpec& spec) {
  NativeWindow& w = *native;
  std::string page = spec.page;
  while (page.starts_with('/')) page.erase(0, 1);
  w.page_uri = std::string(kOrigin) + page;
  windows_.emplace(w.label, std::move(native));
  order_.push_back(w.label);
  install_menu(w);
  gtk_widget_show_all(w.box);
  // The keys belong to the page from the moment the window appears, not from its first click.
  gtk_widget_grab_focus(GTK_WIDGET(w.view));
  // A hidden window is realized at its size, so that its page lays out at the width it will be
  // shown at, not once at none and again when it appears.
  if (spec.visible) gtk_widget_show(w.window); else gtk_widget_realize(w.window);
  webkit_web_view_load_uri(w.view, w.page_uri.c_str());
  // An exit closes every window, also one made while the exit waits for a page to let go.
  if (exiting_) close_through_page(w);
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
    gtk_widget_grab_focus(GTK_WIDGET(w->view));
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
    // Presenting shows a hidden window; a viewer that waits for its first rendering stays
    // hidden, with the keyboard focus on its web view for when it is shown.
    if (gtk_widget_get_visible(w->window)) gtk_window_present(GTK_WINDOW(w->window));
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

bool page_keeps_window(JSCValue* answer) {
  const GCharPtr text(jsc_value_to_string(answer));
  return text && std::string_view(text.get()) == "keep";
}
}  // namespace

void GtkBackend::ask_page_to_close(NativeWindow& w) {
  // One question at a time: a hung page is not sent more while it has not answered.
  if (w.page_close_asked) return;
  w.page_close_asked = true;
  // WebKit's own try-close shows a page's before-unload prompt only after a user gesture, so the
  // bridge runs the page's before-unload listeners itself; the answer says whether one held on
  // (true), kept the window ("keep") or let go.
  static constexpr std::string_view script =
      "(window.__TARNWICK_IPC__ && window.__TARNWICK_IPC__.closeRequested) ? "
      "window.__TARNWICK_IPC__.closeRequested() : false";
  webkit_web_view_evaluate_javascript(
      w.view, script.data(), gssize(script.size()), nullptr, nullptr, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<CloseQuestion> question(static_cast<CloseQuestion*>(data));
        GError* raw_error = nullptr;
        const GObjectRef<JSCValue> value(
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &raw_error));
        const GErrorPtr error(raw_error);
        // A page that cannot answer (no bridge, a failed script) does not hold its window.
        const bool holds = value && jsc_value_is_boolean(value.get()) && jsc_value_to_boolean(value.get());
        // A page that keeps its window (text it could not save) ends this request, and an exit
        // with it; the user's next close, or next Quit, is a new one.
        const bool keeps = value && jsc_value_is_string(value.get()) && page_keeps_window(value.get());
        if (!question->alive.lock()) return;
        GtkBackend* self = question->backend;
        NativeWindow* found = self->find(question->label);
        if (!found || !found->page_close_pending) return;
        found->page_close_asked = false;
        if (keeps) {
          self->stop_page_close(*found);
          self->guard("ending an exit", [&] { self->abandon_exit(); });
        } else if (!holds) {
          self->guard("closing a window", [&] { self->begin_close(*found); });
        }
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

void GtkBackend::answer_page(std::string_view label, std::uint64_t id, bool ok, JsonText json) {
  // The answer is moved, not copied, on its way: a rendered document can be tens of megabytes.
  auto deliver = [alive = std::weak_ptr<bool>(alive_), this, label = std::string(label), id, ok,
                  text = std::move(json.text)] {
    if (alive.lock()) settle(label, id, ok, text);
  };
  if (on_main_thread()) deliver();
  else post(std::move(deliver));
}

void GtkBackend::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* ref = static_cast<WindowRef*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  const GBytesRef bytes(jsc_value_to_string_as_bytes(value));
  gsize size = 0;
  const char* text = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  // The bytes end in a NUL that is not part of the text.
  if (size > 0 && text[size - 1] == '\0') --size;
  GtkBackend* self = ref->backend;
  NativeWindow* w = self->find(ref->label);
  // Only the bridge of the window's own app page speaks for the window: a frame, or a document
  // that the navigation policy should have kept out, is not answered.
  const char* shown = w ? webkit_web_view_get_uri(w->view) : nullptr;
  if (!shown || without_fragment(shown) != w->page_uri) return;
  if (!carries_token(std::string_view(text, size), w->channel_token)) return;
  self->guard("a command call", [&] { self->events().page_message(ref->label, std::string_view(text, size)); });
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
  // The window's own default handler must not run after this one: it would hand the key to the
  // web view once more, which sends a key it gave back to its page again, and the page gives it
  // back again, for ever. So the window's key bindings, its last step, are run here as well.
  GtkWindow* window = GTK_WINDOW(widget);
  if (gtk_window_propagate_key_event(window, event)) return TRUE;
  if (gtk_window_activate_key(window, event)) return TRUE;
  gtk_bindings_activate_event(G_OBJECT(window), event);
  return TRUE;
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
                                      gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // A response the web view cannot show would become a download.
    if (webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  auto* ref = static_cast<WindowRef*>(data);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  NativeWindow* w = ref->backend->find(ref->label);
  // A window shows its own app page and nothing else: the bridge lives there, so any other
  // document (another embedded page, about:blank, a web page) must never get it. Web links
  // reach the browser only through the opener.
  if (w && uri && without_fragment(uri) == w->page_uri) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

gboolean GtkBackend::on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!drag_offers_address(context)) return FALSE;
  gdk_drag_status(context, GdkDragAction(0), time);
  return TRUE;
}

gboolean GtkBackend::on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!drag_offers_address(context)) return FALSE;
  gtk_drag_finish(context, FALSE, FALSE, time);
  return TRUE;
}

gboolean GtkBackend::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                     gpointer) {
  // Downloads are refused and other pages are never shown; the menu offers neither.
  GList* items = webkit_context_menu_get_items(menu);
  std::vector<WebKitContextMenuItem*> refused;
  for (GList* it = items; it; it = it->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(it->data);
    switch (webkit_context_menu_item_get_stock_action(item)) {
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
        refused.push_back(item);
        break;
      default:
        break;
    }
  }
  for (WebKitContextMenuItem* item : refused) webkit_context_menu_remove(menu, item);
  return FALSE;
}

void GtkBackend::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  webkit_download_cancel(download);
}

GtkWidget* GtkBackend::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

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

std::expected<void, std::string> resize_native_window(Backend& backend, std::string_view label, int width,
                                                      int height) {
  auto* gtk_backend = dynamic_cast<gtk::GtkBackend*>(&backend);
  if (!gtk_backend) return std::unexpected(std::string("not the GTK backend"));
  return gtk_backend->resize(label, width, height);
}

}  // namespace platform
