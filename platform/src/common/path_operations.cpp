// The path facility: path texts taken apart and joined by the POSIX rules, and the user's
// folders by the XDG base-directory and user-dirs rules.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "common/app_core.hpp"
#include "common/operations.hpp"

namespace platform {

namespace {

namespace fs = std::filesystem;

// Joins the "paths" list with /=, so an absolute element replaces everything before it:
// ["a","/b","c"] gives "/b/c". An empty list gives an empty path, and any element that is not text
// rejects the whole call.
std::optional<fs::path> joined(CommandCall& call) {
  auto parts = call.optional_value("paths");
  if (!parts) {
    call.reject_text(parts.error());
    return std::nullopt;
  }
  if (!*parts || !(*parts)->is_array()) {
    call.reject_text(call.rejection("paths", "expected a list of path texts"));
    return std::nullopt;
  }
  fs::path out;
  for (const JsonValue& part : **parts) {
    if (!part.is_string()) {
      call.reject_text(call.rejection("paths", "expected a list of path texts"));
      return std::nullopt;
    }
    out /= part.get<std::string>();
  }
  return out;
}

// Uses std::filesystem rules, so a trailing slash gives an empty name: "/a/b/" gives "".
void path_basename(AppCore&, CommandCall& call) {
  if (auto p = text_argument(call, "path")) call.resolve(JsonValue(fs::path(*p).filename().string()));
}

void path_dirname(AppCore&, CommandCall& call) {
  if (auto p = text_argument(call, "path")) call.resolve(JsonValue(fs::path(*p).parent_path().string()));
}

// The dot is stripped: "a.tar.gz" gives "gz". A name starting with a dot, such as ".bashrc", has
// no extension and gives "".
void path_extname(AppCore&, CommandCall& call) {
  if (auto p = text_argument(call, "path")) {
    std::string ext = fs::path(*p).extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    call.resolve(JsonValue(ext));
  }
}

void path_is_absolute(AppCore&, CommandCall& call) {
  if (auto p = text_argument(call, "path")) call.resolve(JsonValue(fs::path(*p).is_absolute()));
}

void path_join(AppCore&, CommandCall& call) {
  if (auto p = joined(call)) call.resolve(JsonValue(p->string()));
}

// Purely lexical, without touching the file system: "a/./b/../c" gives "a/c".
void path_normalize(AppCore&, CommandCall& call) {
  if (auto p = text_argument(call, "path")) call.resolve(JsonValue(fs::path(*p).lexically_normal().string()));
}

// A relative result is made absolute against the process's current directory, then normalised
// lexically, so symbolic links are not followed.
void path_resolve(AppCore&, CommandCall& call) {
  auto p = joined(call);
  if (!p) return;
  std::error_code ec;
  const fs::path absolute = fs::absolute(*p, ec);
  if (ec) return call.reject_text("Cannot resolve " + p->string() + ": " + ec.message());
  call.resolve(JsonValue(absolute.lexically_normal().string()));
}

// --- the user's folders ---

fs::path home_folder() {
  // HOME wins when it is set and not empty. Otherwise the password database is read; if that
  // fails, including when the entry does not fit the buffer, the result is "/".
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
    return found->pw_dir;
  }
  return "/";
}

// An XDG base folder: the variable when it holds an absolute path, else the default under home.
fs::path base_folder(const char* variable, const char* under_home) {
  // A relative value is ignored and the default under home is used.
  if (const char* value = std::getenv(variable); value && *value && fs::path(value).is_absolute()) return value;
  return home_folder() / under_home;
}

// A folder of the user's user-dirs.dirs file (lines such as XDG_MUSIC_DIR="$HOME/Music"),
// when it names one.
std::optional<fs::path> user_folder(std::string_view name) {
  // A missing or unreadable file yields no lines, so the result is nothing. When several lines
  // match, the last one wins.
  std::ifstream in(base_folder("XDG_CONFIG_HOME", ".config") / "user-dirs.dirs");
  const std::string prefix = "XDG_" + std::string(name) + "_DIR=\"";
  std::optional<fs::path> found;
  for (std::string line; std::getline(in, line);) {
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, prefix.size(), prefix) != 0) continue;
    std::string value = line.substr(start + prefix.size());
    const std::size_t end = value.find('"');
    if (end == std::string::npos) continue;
    value.resize(end);
    // Only "$HOME" on its own or followed by '/' is expanded: "$HOME/Music" gives home/Music,
    // while "$HOMEX" is skipped. A relative value that does not start with "$HOME" is ignored.
    if (value.starts_with("$HOME")) {
      std::string rest = value.substr(5);
      if (!rest.empty() && rest.front() != '/') continue;
      // The leading slash is dropped so that / appends to home instead of replacing it.
      found = rest.empty() ? home_folder() : home_folder() / rest.substr(1);
    } else if (value.starts_with('/')) {
      found = fs::path(value);
    }
  }
  return found;
}

void path_system_folder(AppCore& core, CommandCall& call) {
  auto folder = text_argument(call, "folder");
  if (!folder) return;
  const std::string& id = core.context().identifier;
  // Maps the folder names pages use to the names in user-dirs.dirs; "downloads" reads
  // XDG_DOWNLOAD_DIR.
  static const std::pair<std::string_view, std::string_view> user_folders[] = {
      {"desktop", "DESKTOP"}, {"documents", "DOCUMENTS"}, {"downloads", "DOWNLOAD"},
      {"music", "MUSIC"},     {"pictures", "PICTURES"},   {"videos", "VIDEOS"},
      {"public", "PUBLICSHARE"}, {"templates", "TEMPLATES"}};
  for (const auto& [key, name] : user_folders) {
    if (*folder != key) continue;
    std::optional<fs::path> path = user_folder(name);
    // The desktop has a folder even when the file names none.
    if (!path && key == "desktop") path = home_folder() / "Desktop";
    if (!path) return call.reject_text("The " + *folder + " folder is not set up");
    return call.resolve(JsonValue(path->string()));
  }
  std::optional<fs::path> path;
  if (*folder == "home") {
    path = home_folder();
  } else if (*folder == "temp") {
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR is used whenever it is not empty, with no absolute-path check, unlike the base
    // folders.
    path = tmp && *tmp ? fs::path(tmp) : fs::path("/tmp");
  } else if (*folder == "data") {
    path = base_folder("XDG_DATA_HOME", ".local/share");
  } else if (*folder == "config") {
    path = base_folder("XDG_CONFIG_HOME", ".config");
  } else if (*folder == "cache") {
    path = base_folder("XDG_CACHE_HOME", ".cache");
  } else if (*folder == "app_data") {
    // A data folder set in the app's context overrides the derived one; if app_data_dir fails, its
    // error text rejects the call.
    if (core.context().data_dir) {
      path = *core.context().data_dir;
    } else if (auto dir = app_data_dir(id)) {
      path = *dir;
    } else {
      return call.reject_text(dir.error());
    }
  } else if (*folder == "app_config") {
    // The app's config and cache folders are the base folder followed by the app identifier;
    // nothing here creates them.
    path = base_folder("XDG_CONFIG_HOME", ".config") / id;
  } else if (*folder == "app_cache") {
    path = base_folder("XDG_CACHE_HOME", ".cache") / id;
  }
  // Any name not matched above leaves path empty and is rejected.
  if (!path) return call.reject_text("Unknown system folder " + *folder);
  call.resolve(JsonValue(path->string()));
}

}  // namespace

void add_path_operations(OperationTable& table) {
  table.emplace("path.basename", path_basename);
  table.emplace("path.dirname", path_dirname);
  table.emplace("path.extname", path_extname);
  table.emplace("path.is_absolute", path_is_absolute);
  table.emplace("path.join", path_join);
  table.emplace("path.normalize", path_normalize);
  table.emplace("path.resolve", path_resolve);
  table.emplace("path.system_folder", path_system_folder);
}

}  // namespace platform
