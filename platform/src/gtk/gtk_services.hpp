// The dialog and opener services on GTK.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "platform/services.hpp"

namespace platform::gtk {

class GtkBackend;

// Native dialogs. Every method may be called from any thread; the dialog itself runs on the
// main thread and its answer goes to the callback there.
class GtkDialog final : public Dialog {
 public:
  explicit GtkDialog(GtkBackend& backend) : backend_(backend) {}

  void open_file(OpenFileOptions options, std::function<void(std::optional<std::string>)> done) override;
  void message(std::string title, std::string text) override;

  enum class Buttons { Ok, YesNo, OkCancel };
  // A modeless message box; `done` gets whether the affirmative button was chosen.
  void message_box(std::string title, std::string text, GtkMessageType type, Buttons buttons,
                   std::function<void(bool)> done);
  struct FileRequest {
    bool save = false;
    bool directory = false;
    bool multiple = false;
    std::optional<std::string> title;
    std::optional<std::string> default_path;
    std::vector<FileFilter> filters;
  };
  // The chosen paths (empty when cancelled).
  void choose_files(FileRequest request, std::function<void(std::vector<std::string>)> done);

 private:
  GtkBackend& backend_;
};

class GtkOpener final : public Opener {
 public:
  std::expected<void, std::string> open_url(std::string_view url) override;
};

// A path as text, with sequences that are not valid UTF-8 replaced by U+FFFD.
std::string path_text_lossy(const char* path);

}  // namespace platform::gtk
