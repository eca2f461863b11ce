// The program's spine: the entry with its command line, the assembly of the application on the
// desktop framework, and the setup hook that opens the first viewer once the event loop runs.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <platform/app.hpp>
#include <platform/backend.hpp>

namespace tarnwick {

// Makes the window system the application runs on; called only when the program starts for
// real, so that printing the help or the version never touches a display.
using BackendFactory = std::function<std::shared_ptr<platform::Backend>()>;
// Builds the application context; start-up runs it on the context thread.
using ContextFactory = std::function<platform::AppContext()>;

// The program entry: `args` are the process arguments as bytes, the program first. Returns the
// process exit code: 101 for an argument that is not valid UTF-8, 0 after the help or the
// version, otherwise the code the event loop ended with.
int command_line_entry(const std::vector<std::string>& args, const BackendFactory& make_backend,
                       const ContextFactory& make_context);

// Start-up: assembles, builds and runs the application; returns once the event loop has ended
// (0 after Quit or the last window's close, 101 after a failure).
int run_application(const std::vector<std::string>& args, const BackendFactory& make_backend,
                    const ContextFactory& make_context);

// The builder with the shared AppState, the opener, store and dialog plugins, the command
// dispatcher, the setup hook (handed the file text) and the window-event handler, in that order.
platform::AppBuilder new_app_builder(std::shared_ptr<platform::Backend> backend, std::optional<std::string> file);

// The setup hook: registers FileWatchers, installs the menu and its handler, opens the first
// viewer and marks setup complete.
std::expected<void, std::string> setup_app(const std::optional<std::string>& file, const platform::AppHandle& app);

// The first viewer: for the file text (resolved against the current directory), or untitled.
// Error: "Failed to create window: " + cause.
std::expected<void, std::string> open_startup_window(const platform::AppHandle& app,
                                                     const std::optional<std::string>& file);

}  // namespace tarnwick
