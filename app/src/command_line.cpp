/*
 * Reads the arguments to choose between help, version and running, checks them for valid UTF-8,
 * and writes text to standard output. It also builds the application context on a thread with a
 * chosen stack size and joins that thread before returning the context.
 */
#include "command_line.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include <platform/io_error.hpp>
#include <tarnwick/utf8.hpp>

#include "app_config.hpp"

namespace tarnwick {

namespace {
// The version line is the product name and the version that the configuration declares.
constexpr bool version_line_matches_configuration() {
  const std::string_view name = config::kProductName, version = config::kVersionText;
  // Checked at compile time: kVersionLine must be exactly the name, one space, the version and a
  // newline. Changing the configured version without updating the line stops the build.
  return kVersionLine.size() == name.size() + 1 + version.size() + 1 && kVersionLine.starts_with(name) &&
         kVersionLine[name.size()] == ' ' && kVersionLine.substr(name.size() + 1, version.size()) == version &&
         kVersionLine.ends_with('\n');
}
static_assert(version_line_matches_configuration());
}  // namespace

CommandLineAction command_line_action(const std::vector<std::string>& args) {
  // args[0] is the program itself. With nothing after it the app runs, and nothing after args[1]
  // is looked at here.
  if (args.size() < 2) return CommandLineAction::Run;
  const std::string& first = args[1];
  if (first == "-h" || first == "--help") return CommandLineAction::PrintHelp;
  if (first == "-v" || first == "--version") return CommandLineAction::PrintVersion;
  return CommandLineAction::Run;
}

std::optional<std::size_t> first_invalid_argument(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i)
    if (!is_valid_utf8(args[i])) return i;
  return std::nullopt;
}

void write_to_stdout(std::string_view text) {
  // A reader that went away must not end the process by signal: the exit code stays 0.
  std::signal(SIGPIPE, SIG_IGN);
  while (!text.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes written, or any error other than an interrupt, ends the write quietly. A short
    // write loops on the remaining text.
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

namespace {

struct ContextJob {
  const std::function<platform::AppContext()>* build;
  std::optional<platform::AppContext> result;
};

void* run_context_job(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  (void)pthread_setname_np(pthread_self(), kContextThreadName);
  try {
    job->result.emplace((*job->build)());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Tarnwick: building the application context failed during its creation: %s\n", e.what());
    std::fflush(stderr);
    // _Exit skips destructors and stdio flushing, which is why stderr is flushed first: otherwise
    // the line might never appear.
    std::_Exit(101);
  } catch (...) {
    std::fputs("Tarnwick: building the application context failed during its creation\n", stderr);
    std::fflush(stderr);
    std::_Exit(101);
  }
  return nullptr;
}

}  // namespace

std::expected<platform::AppContext, std::string> build_context_on_thread(
    const std::function<platform::AppContext()>& build, std::size_t stack_bytes) {
  // The job lives on this frame. The thread writes its result into it, and it is joined before the
  // frame ends.
  ContextJob job{&build, std::nullopt};
  pthread_attr_t attr;
  if (int err = pthread_attr_init(&attr); err != 0)
    return std::unexpected("unable to create thread with 8MiB stack: " + platform::io_error_text(err));
  int err = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread{};
  // A failed stack-size setting skips creation and is reported through the same error text as a
  // failed create. The attributes are destroyed on both paths.
  if (err == 0) err = pthread_create(&thread, &attr, &run_context_job, &job);
  pthread_attr_destroy(&attr);
  if (err != 0) return std::unexpected("unable to create thread with 8MiB stack: " + platform::io_error_text(err));
  if (int joined = pthread_join(thread, nullptr); joined != 0)
    return std::unexpected("unable to join the context thread: " + platform::io_error_text(joined));
  // Reached only if the thread returned without filling the slot; a throwing build never gets here
  // because the thread exits the process.
  if (!job.result) return std::unexpected(std::string("the context thread gave no context"));
  return std::move(*job.result);
}

}  // namespace tarnwick
