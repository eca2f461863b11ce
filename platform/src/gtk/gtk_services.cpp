/*
 * Provides native message boxes, file choosers and opening a URL with the desktop's default
 * handler. message_box and choose_files post their work to the main thread, build the dialog there
 * and pass the caller's callback to the response signal. open_file and message are thin adapters
 * over those two. Chosen paths are turned into UTF-8 text lossily before anyone sees them.
 */
#include "gtk_services.hpp"

#include <memory>

#include <tarnwick/utf8.hpp>

#include "gtk_backend.hpp"
#include "gtk_handles.hpp"

namespace platform::gtk {

// The same repair as the host's, one U+FFFD per maximal ill-formed subpart, so a chosen path
// gives the text (and window label) that the same path gives everywhere else.
std::string path_text_lossy(const char* path) {
  // A null path gives the empty string.
  if (!path) return {};
  return tarnwick::utf8_lossy(path);
}

// Keeps only the first chosen path, and gives nullopt on cancel.
void GtkDialog::open_file(OpenFileOptions options, std::function<void(std::optional<std::string>)> done) {
  FileRequest request;
  request.title = std::move(options.title);
  request.filters = std::move(options.filters);
  choose_files(std::move(request), [done = std::move(done)](std::vector<std::string> paths) {
    done(paths.empty() ? std::nullopt : std::optional<std::string>(std::move(paths.front())));
  });
}

void GtkDialog::message(std::string title, std::string text) {
  message_box(std::move(title), std::move(text), GTK_MESSAGE_INFO, Buttons::Ok, [](bool) {});
}

void GtkDialog::message_box(std::string title, std::string text, GtkMessageType type, Buttons buttons,
                            std::function<void(bool)> done) {
  // Everything is moved into the posted job, so the caller returns at once. The box has no parent
  // window and is not modal.
  backend_.post([title = std::move(title), text = std::move(text), type, buttons,
                 done = std::move(done)]() mutable {
    const GtkButtonsType kind = buttons == Buttons::Ok       ? GTK_BUTTONS_OK
                                : buttons == Buttons::YesNo ? GTK_BUTTONS_YES_NO
                                                            : GTK_BUTTONS_OK_CANCEL;
    GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, type, kind, "%s",
                                            text.c_str());
    gtk_window_set_title(GTK_WINDOW(box), title.empty() ? "Tarnwick" : title.c_str());
    // The callback lives on the heap and belongs to the signal closure, whose destroy notify
    // deletes it once the widget is destroyed.
    auto* callback = new std::function<void(bool)>(std::move(done));
    g_signal_connect_data(
        box, "response",
        G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
          auto* fn = static_cast<std::function<void(bool)>*>(data);
          const bool yes = response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES;
          // The answer is moved out and a no-op left behind before destroying the dialog, because
          // destruction deletes the closure's function object. The answer then runs from this
          // local copy, and any later response reaches only the no-op.
          auto answer = std::move(*fn);
          *fn = [](bool) {};
          gtk_widget_destroy(GTK_WIDGET(dialog));
          answer(yes);
        }),
        callback, +[](gpointer data, GClosure*) { delete static_cast<std::function<void(bool)>*>(data); },
        GConnectFlags(0));
    gtk_widget_show_all(box);
  });
}

void GtkDialog::choose_files(FileRequest request, std::function<void(std::vector<std::string>)> done) {
  backend_.post([request = std::move(request), done = std::move(done)]() mutable {
    // Save takes precedence over directory, and directory over plain open.
    const GtkFileChooserAction action = request.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
    const char* title = request.title ? request.title->c_str() : nullptr;
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(title, nullptr, action, nullptr, nullptr);
    GtkFileChooser* as_chooser = GTK_FILE_CHOOSER(chooser);
    // Multi-select is off for a save whatever the request says.
    gtk_file_chooser_set_select_multiple(as_chooser, request.multiple && !request.save);
    if (request.save) gtk_file_chooser_set_do_overwrite_confirmation(as_chooser, TRUE);
    if (request.default_path) gtk_file_chooser_set_filename(as_chooser, request.default_path->c_str());
    for (const FileFilter& f : request.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const std::string& ext : f.extensions) {
        // Each extension becomes a glob, so "png" gives "*.png".
        gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
      }
      gtk_file_chooser_add_filter(as_chooser, filter);  // takes the floating reference
    }
    auto* callback = new std::function<void(std::vector<std::string>)>(std::move(done));
    g_signal_connect(chooser, "response",
                     G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                       // g_signal_connect sets no destroy notify here, so this unique_ptr is what
                       // frees the callback after its single answer.
                       std::unique_ptr<std::function<void(std::vector<std::string>)>> fn(
                           static_cast<std::function<void(std::vector<std::string>)>*>(data));
                       // The chooser's one reference, taken when it was made, goes with this answer.
                       const GObjectRef<GtkNativeDialog> owned(dialog);
                       std::vector<std::string> paths;
                       // Only ACCEPT collects paths; any other response gives an empty list, which
                       // callers read as cancelled.
                       if (response == GTK_RESPONSE_ACCEPT) {
                         const GStringListPtr files(gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog)));
                         for (GSList* it = files.get(); it; it = it->next) {
                           paths.push_back(path_text_lossy(static_cast<const char*>(it->data)));
                         }
                       }
                       (*fn)(std::move(paths));
                     }),
                     callback);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  });
}

std::expected<void, std::string> GtkOpener::open_url(std::string_view url) {
  GError* raw_error = nullptr;
  const std::string text(url);
  if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &raw_error)) {
    const GErrorPtr error(raw_error);
    // The GError's message is used when there is one, and a generic text otherwise.
    std::string message = error ? error->message : "no handler for " + text;
    return std::unexpected("Failed to open " + text + ": " + message);
  }
  return {};
}

}  // namespace platform::gtk
