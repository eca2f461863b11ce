// The GTK backend as a whole: its construction, attachment to the application and teardown.
#include "gtk_backend.hpp"

#include <cstdlib>
#include <filesystem>

#include "gtk_internal.hpp"
#include "gtk_services.hpp"

namespace platform::gtk {

namespace {

// Picks the first that exists: the configured data_dir, then the app's data folder for its
// identifier, then GLib's user data folder plus the identifier. "webview" is appended in every
// case, e.g. <user data>/<identifier>/webview.
std::filesystem::path webview_data_folder(const AppContext& context) {
  if (context.data_dir) return *context.data_dir / "webview";
  auto base = app_data_dir(context.identifier);
  if (base) return *base / "webview";
  return std::filesystem::path(g_get_user_data_dir()) / context.identifier / "webview";
}

}  // namespace

GtkBackend::GtkBackend() = default;

GtkBackend::~GtkBackend() {
  // alive_ is dropped first, so exit jobs still queued find their weak pointer expired and never
  // call into this backend. Only then are the windows destroyed.
  alive_.reset();
  destroy_all();
}

std::expected<void, std::string> GtkBackend::attach(BackendEvents& events, const AppContext& context) {
  // Fails when no display can be opened, before any member is set.
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::unexpected(std::string("Failed to initialise GTK: cannot open the display"));
  }
  events_ = &events;
  context_ = context;
  // The attaching thread becomes the main thread, which on_main_thread compares against.
  main_thread_ = std::this_thread::get_id();
  loop_.reset(g_main_loop_new(nullptr, FALSE));
  dialog_ = std::make_unique<GtkDialog>(*this);
  opener_ = std::make_unique<GtkOpener>();
  const char* automation = std::getenv("TARNWICK_AUTOMATION");
  // Automation is on only when the variable is exactly "1".
  automation_ = automation && std::string_view(automation) == "1";

  const std::filesystem::path data = webview_data_folder(context_);
  // The cache lives under the user cache folder, apart from the data folder.
  const std::filesystem::path cache = std::filesystem::path(g_get_user_cache_dir()) / context_.identifier / "webview";
  GObjectRef<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  web_context_.reset(webkit_web_context_new_with_website_data_manager(manager.get()));
  webkit_web_context_set_cache_model(web_context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // Requests for kScheme go to on_scheme_request with this backend as user data. The scheme is
  // also registered as secure and CORS-enabled.
  webkit_web_context_register_uri_scheme(web_context_.get(), kScheme, &GtkBackend::on_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  // The product saves no file through the web view; a download asked for by the page or the
  // context menu stops before anything is written.
  g_signal_connect(web_context_.get(), "download-started", G_CALLBACK(&GtkBackend::on_download_started), this);
  if (automation_) {
    webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
    g_signal_connect(web_context_.get(), "automation-started", G_CALLBACK(&GtkBackend::on_automation_started), this);
  }

  const auto& icon = context_.window_icon;
  // The icon is used only when the pixel buffer holds exactly width × height × 4 bytes, e.g. 4096
  // for 32×32. g_bytes_new_static does not copy, so the pixbuf reads context_'s own rgba buffer.
  if (icon.width > 0 && icon.height > 0 && icon.rgba.size() == std::size_t{icon.width} * icon.height * 4) {
    GBytesRef bytes(g_bytes_new_static(icon.rgba.data(), icon.rgba.size()));
    icon_.reset(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width), int(icon.height),
                                          int(icon.width) * 4));
  }
  return {};
}

Dialog& GtkBackend::dialog() { return *dialog_; }
Opener& GtkBackend::opener() { return *opener_; }

std::string GtkBackend::framework_version() const {
  return "gtk " + std::to_string(gtk_get_major_version()) + "." + std::to_string(gtk_get_minor_version()) +
         ", webkitgtk " + std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version());
}

}  // namespace platform::gtk

namespace platform {

// Each call makes a new backend that is not yet attached. attach must succeed before it is used.
std::shared_ptr<Backend> make_gtk_backend() { return std::make_shared<gtk::GtkBackend>(); }

}  // namespace platform
