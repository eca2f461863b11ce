// Automation: WebKitWebDriver drives the program's own windows when TARNWICK_AUTOMATION=1.
#include "gtk_backend.hpp"

#include <string>

namespace platform::gtk {

void GtkBackend::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* self = static_cast<GtkBackend*>(data);
  const ApplicationInfoRef info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), self->context_.product_name.c_str());
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkBackend::on_automation_create_view), self);
}

WebKitWebView* GtkBackend::on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  auto* self = static_cast<GtkBackend*>(data);
  // The driver gets the windows the program opened, oldest first, before any new one. A window
  // that is still hidden stays so until its page shows it, as without a driver.
  for (const std::string& label : self->order_) {
    NativeWindow* w = self->find(label);
    if (w && !w->handed_to_automation) {
      w->handed_to_automation = true;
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

}  // namespace platform::gtk
