// A small window that another application's drag starts from: a press inside it followed by a
// motion begins a drag that offers the given data, the way a browser or a file manager offers a
// link or a file. Usage: drag_source X Y (--uri-list=URI | --text=TEXT)...
// The window sits at X, Y (the screen's coordinates, no window manager needed), prints "ready"
// once it is on the screen, prints what the drop target asked for ("asked TARGET"), and ends
// when the drag ends ("ended") or after a minute at most.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Offer {
  std::vector<std::string> uris;
  std::string text;
  bool has_text = false;
};

enum Target : guint { kUriList = 1, kText = 2 };

void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint info, guint, gpointer user) {
  const auto* offer = static_cast<const Offer*>(user);
  const GdkAtom target = gtk_selection_data_get_target(data);
  const std::unique_ptr<gchar, decltype(&g_free)> name(gdk_atom_name(target), g_free);
  std::printf("asked %s\n", name.get());
  std::fflush(stdout);
  if (info == kUriList) {
    std::vector<gchar*> list;
    for (const std::string& uri : offer->uris) list.push_back(const_cast<gchar*>(uri.c_str()));
    list.push_back(nullptr);
    gtk_selection_data_set_uris(data, list.data());
  } else if (info == kText) {
    gtk_selection_data_set_text(data, offer->text.c_str(), -1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 4) {
    std::fprintf(stderr, "usage: drag_source X Y (--uri-list=URI | --text=TEXT)...\n");
    return 2;
  }
  const int x = std::atoi(argv[1]);
  const int y = std::atoi(argv[2]);
  Offer offer;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("--uri-list=")) {
      offer.uris.push_back(arg.substr(std::strlen("--uri-list=")));
    } else if (arg.starts_with("--text=")) {
      offer.text = arg.substr(std::strlen("--text="));
      offer.has_text = true;
    } else {
      std::fprintf(stderr, "drag_source: unknown argument %s\n", argv[i]);
      return 2;
    }
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 120, 80);
  gtk_window_move(GTK_WINDOW(window), x, y);
  GtkWidget* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), area);
  gtk_container_add(GTK_CONTAINER(area), gtk_label_new("drag me"));

  std::vector<GtkTargetEntry> targets;
  if (!offer.uris.empty()) targets.push_back({const_cast<gchar*>("text/uri-list"), 0, kUriList});
  if (offer.has_text) {
    targets.push_back({const_cast<gchar*>("text/plain;charset=utf-8"), 0, kText});
    targets.push_back({const_cast<gchar*>("text/plain"), 0, kText});
    targets.push_back({const_cast<gchar*>("UTF8_STRING"), 0, kText});
  }
  gtk_drag_source_set(area, GDK_BUTTON1_MASK, targets.data(), gint(targets.size()),
                      GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_LINK | GDK_ACTION_MOVE));
  g_signal_connect(area, "drag-data-get", G_CALLBACK(on_data_get), &offer);
  g_signal_connect(area, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer) {
                     std::printf("ended\n");
                     std::fflush(stdout);
                     // The target may still be reading the data: leave a moment before going.
                     g_timeout_add(500, +[](gpointer) -> gboolean {
                       gtk_main_quit();
                       return G_SOURCE_REMOVE;
                     }, nullptr);
                   }),
                   nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                     std::printf("ready\n");
                     std::fflush(stdout);
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_timeout_add_seconds(60, +[](gpointer) -> gboolean {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
