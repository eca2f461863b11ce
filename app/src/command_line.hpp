// The program's command line: `tarnwick [FILE]`, "-h"/"--help" and "-v"/"--version", and the
// thread with a large stack that the application context is built on.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <platform/app.hpp>

namespace tarnwick {

inline constexpr std::string_view kHelpText =
    "Tarnwick - Fast Markdown viewer and editor\n"
    "\n"
    "USAGE:\n"
    "    tarnwick [FILE]\n"
    "\n"
    "OPTIONS:\n"
    "    -h, --help       Print help information\n"
    "    -v, --version    Print version information\n"
    "\n"
    "EXAMPLES:\n"
    "    tarnwick README.md     Open README.md in Tarnwick\n"
    "    tarnwick               Launch Tarnwick without opening a file\n";

inline constexpr std::string_view kVersionLine = "Tarnwick 1.4.2\n";

// The context is built on a thread of its own with this stack, not on the main thread.
inline constexpr std::size_t kContextThreadStackBytes = 8 * 1024 * 1024;
inline constexpr const char* kContextThreadName = "build-context";

enum class CommandLineAction { PrintHelp, PrintVersion, Run };

// What the first real argument (args[1]) asks for; only exact spellings are options.
CommandLineAction command_line_action(const std::vector<std::string>& args);

// The index of the first argument that is not valid UTF-8, or none.
std::optional<std::size_t> first_invalid_argument(const std::vector<std::string>& args);

// Writes the whole text to standard output. A missing or closed output is not an error: the
// text is then simply lost.
void write_to_stdout(std::string_view text);

// Runs `build` on a new thread with a stack of `stack_bytes` and waits for it. When the thread
// cannot be started the error is "unable to create thread with 8MiB stack: " + cause. A failure
// inside `build` writes one line on standard error and ends the process at once with 101.
std::expected<platform::AppContext, std::string> build_context_on_thread(
    const std::function<platform::AppContext()>& build, std::size_t stack_bytes = kContextThreadStackBytes);

}  // namespace tarnwick
