// The opener facility: addresses go to the system's default handler, within the opener's scope.
#include <filesystem>

#include "common/app_core.hpp"
#include "common/operations.hpp"

namespace platform {

namespace {

// A file URL of an absolute path; bytes outside the characters a URL path may hold are
// percent-encoded.
std::string file_url(const std::filesystem::path& path) {
  static constexpr std::string_view kept = "-._~!$&'()*+,;=:@/";
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : path.string()) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || kept.find(char(c)) != kept.npos) {
      url += char(c);
    } else {
      url += '%';
      url += hex[c >> 4];
      url += hex[c & 15];
    }
  }
  return url;
}

void opener_open_url(AppCore& core, CommandCall& call) {
  auto url = text_argument(call, "url");
  if (!url) return;
  auto opened = core.handle().open_url(*url);
  if (!opened) return call.reject_text(opened.error());
  call.resolve(JsonValue(nullptr));
}

// Shows the folder that holds the path; the system's file manager opens folders by default.
void opener_reveal_path(AppCore& core, CommandCall& call) {
  auto path = text_argument(call, "path");
  if (!path) return;
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(*path, ec);
  if (ec || !std::filesystem::exists(absolute, ec)) return call.reject_text("Path does not exist: " + *path);
  auto opened = core.backend().opener().open_url(file_url(absolute.parent_path()));
  if (!opened) return call.reject_text(opened.error());
  call.resolve(JsonValue(nullptr));
}

}  // namespace

void add_opener_operations(OperationTable& table) {
  table.emplace("opener.open_url", opener_open_url);
  table.emplace("opener.reveal_path", opener_reveal_path);
}

}  // namespace platform
