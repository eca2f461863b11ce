#include "windows.hpp"

namespace tarnwick {

namespace {
std::string not_yet() { return "not implemented yet"; }
}  // namespace

Uuid new_uuid_v4() { return {}; }
std::string uuid_to_hyphenated(const Uuid&) { return {}; }
std::string path_to_text_lossy(std::string_view path) { return std::string(path); }
std::optional<std::string> path_file_name(std::string_view) { return std::nullopt; }
InnerSize viewer_inner_size(std::uint32_t, std::uint32_t, const std::optional<platform::Monitor>&) { return {}; }
std::string editor_init_script(std::string_view, std::string_view) { return {}; }
std::string editor_title(std::string_view) { return {}; }
std::string about_script() { return {}; }

std::expected<std::string, std::string> open_document_window(const platform::AppHandle&,
                                                              const std::optional<std::string>&) {
  return std::unexpected(not_yet());
}
std::expected<std::string, std::string> create_new_window_command(const platform::AppHandle&,
                                                                  const std::optional<std::string>&) {
  return std::unexpected(not_yet());
}
std::expected<void, std::string> remove_window_from_tracking(const platform::AppHandle&, const std::string&) {
  return std::unexpected(not_yet());
}
void drop_label_entries(std::unordered_map<std::string, std::string>&, std::string_view) {}
platform::Task<std::expected<void, std::string>> open_editor_window(platform::AppHandle, std::string, std::string) {
  co_return std::unexpected(not_yet());
}
std::expected<void, std::string> create_menu(const platform::AppHandle&) { return std::unexpected(not_yet()); }
void handle_menu_event(const platform::AppHandle&, const std::string&) {}
void handle_window_event(const platform::Window&, const platform::WindowEvent&) {}
platform::Task<void> save_window_size_later(platform::AppHandle, std::string) { co_return; }

}  // namespace tarnwick
