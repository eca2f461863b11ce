// The commands that read the host's shared state: the opened-files list and the state dump.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <platform/app.hpp>

namespace tarnwick {

// The opened-files list with every "file://" removed. Error: "Failed to lock opened files: " +
// the broken-lock text.
std::expected<std::vector<std::string>, std::string> get_opened_files(const platform::AppHandle& app);
std::expected<void, std::string> clear_opened_files(const platform::AppHandle& app);

// Four lines: a heading, setup_complete, opened_files and open_windows.
std::expected<std::string, std::string> debug_dump_state(const platform::AppHandle& app);

// A text quoted as the state dump writes it.
std::string dump_quote(std::string_view text);

}  // namespace tarnwick
