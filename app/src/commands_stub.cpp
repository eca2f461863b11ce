/*
 * Defines each command body declared in the commands header so that it answers the error text "not
 * implemented yet", the open-file dialog task included. Only dump_quote and the dialog filters
 * give a result.
 */
#include "commands.hpp"

namespace tarnwick {

namespace {
// One shared text, so every body's error reads the same.
std::string not_yet() { return "not implemented yet"; }
}  // namespace

// The path argument is ignored and no file is touched.
std::expected<std::string, std::string> read_file(const std::string&) { return std::unexpected(not_yet()); }
std::expected<void, std::string> write_file(const std::string&, const std::string&) {
  return std::unexpected(not_yet());
}
std::expected<bool, std::string> is_writable(const std::string&) { return std::unexpected(not_yet()); }
std::expected<std::vector<std::string>, std::string> get_opened_files(const platform::AppHandle&) {
  return std::unexpected(not_yet());
}
std::expected<void, std::string> clear_opened_files(const platform::AppHandle&) { return std::unexpected(not_yet()); }
std::expected<std::string, std::string> debug_dump_state(const platform::AppHandle&) {
  return std::unexpected(not_yet());
}
// Returns the text unchanged, with no quoting added.
std::string dump_quote(std::string_view text) { return std::string(text); }
std::expected<std::optional<std::string>, std::string> get_file_path_from_window_label(const platform::Window&) {
  return std::unexpected(not_yet());
}
std::expected<std::optional<std::string>, std::string> file_path_from_label(std::string_view) {
  return std::unexpected(not_yet());
}
std::expected<std::vector<WindowInfo>, std::string> get_all_windows(const platform::AppHandle&) {
  return std::unexpected(not_yet());
}
std::expected<void, std::string> show_window(const platform::AppHandle&, const std::string&) {
  return std::unexpected(not_yet());
}
std::expected<void, std::string> focus_window(const platform::AppHandle&, const std::string&) {
  return std::unexpected(not_yet());
}
std::expected<void, std::string> refresh_preview(const platform::AppHandle&, const std::string&) {
  return std::unexpected(not_yet());
}
// An empty list: no filters at all.
std::vector<platform::FileFilter> open_file_dialog_filters() { return {}; }
platform::Task<std::expected<std::optional<std::string>, std::string>> open_file_dialog(platform::AppHandle) {
  // The coroutine's only step returns the same error text as the synchronous bodies.
  co_return std::unexpected(not_yet());
}

}  // namespace tarnwick
