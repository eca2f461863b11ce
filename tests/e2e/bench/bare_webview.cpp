// The peer of the start-up benchmark: a bare WebKitGTK window that loads one page from a custom
// scheme and reports through a script message, with nothing of Tarnwick around it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Milliseconds since the start time given in TARNWICK_BENCH_START_NS, in nanoseconds since the
// epoch, or -1 when the variable is unset. CLOCK_REALTIME is used because that start time was
// taken outside this process. Example: start 1.0e9 ns, now 2.5e9 ns, gives 1500 ms.
double age_ms() {
  const char* start = std::getenv("TARNWICK_BENCH_START_NS");
  if (!start) return -1;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return (double(now.tv_sec) * 1e9 + double(now.tv_nsec) - std::strtod(start, nullptr)) / 1e6;
}

// The page posts to the "peer" message handler as soon as its script runs, and that message ends
// the run.
const char* const kPage =
    "<!doctype html><title>peer</title><p>peer page</p>"
    "<script>window.webkit.messageHandlers.peer.postMessage('loaded')</script>";

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(
      context, "peer",
      +[](WebKitURISchemeRequest* request, gpointer) {
        // No destroy function is given because kPage is a static string that outlives the stream.
        GInputStream* stream = g_memory_input_stream_new_from_data(kPage, gssize(std::strlen(kPage)), nullptr);
        webkit_uri_scheme_request_finish(request, stream, gint64(std::strlen(kPage)), "text/html");
        // Drops this handler's reference to the stream once it has been handed to the request.
        g_object_unref(stream);
      },
      nullptr, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The "::peer" detail matches the handler name registered below and posted to by kPage; on that
  // message the elapsed time is printed and the main loop ends, so main returns 0.
  g_signal_connect(content, "script-message-received::peer",
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
                     std::printf("first page loaded after %.1f ms\n", age_ms());
                     gtk_main_quit();
                   }),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "peer");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // The view is built with both the context that serves the custom scheme and the content manager
  // that holds the message handler.
  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_widget_show_all(window);
  // The "peer" scheme routes this load to the registered handler, which serves kPage for any path.
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "peer://localhost/index.html");
  gtk_main();
  return 0;
}
