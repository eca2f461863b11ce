/*
 * Carries the program from its arguments to the event loop. The arguments are checked, then help
 * or version are printed without building anything. Otherwise the builder gets a backend and its
 * handlers, a context is built, and the application runs. The builder registers setup_app as its
 * setup hook. That hook registers FileWatchers, installs the menu, opens the first viewer and only
 * then sets setup_complete.
 */
#include "startup.hpp"

#include <cstdio>
#include <utility>

#include "app_state.hpp"
#include "command_line.hpp"
#include "context.hpp"
#include "dispatcher.hpp"
#include "file_argument.hpp"
#include "menu.hpp"
#include "window_events.hpp"
#include "windows.hpp"

namespace tarnwick {

int command_line_entry(const std::vector<std::string>& args, const BackendFactory& make_backend,
                       const ContextFactory& make_context) {
  // Checked before anything else, so even a help request with one invalid argument exits 101;
  // `bad` is that argument's index.
  if (auto bad = first_invalid_argument(args)) {
    std::fprintf(stderr, "Tarnwick: command-line argument %zu is not valid Unicode\n", *bad);
    return 101;
  }
  switch (command_line_action(args)) {
    case CommandLineAction::PrintHelp:
      write_to_stdout(kHelpText);
      return 0;
    case CommandLineAction::PrintVersion:
      write_to_stdout(kVersionLine);
      return 0;
    case CommandLineAction::Run:
      break;
  }
  // Only this path calls the backend factory.
  return run_application(args, make_backend, make_context);
}

platform::AppBuilder new_app_builder(std::shared_ptr<platform::Backend> backend, std::optional<std::string> file) {
  auto state = std::make_shared<AppState>();
  platform::AppBuilder builder(std::move(backend));
  builder.manage(std::move(state))
      .plugin(platform::OpenerPlugin{config::opener_scope()})
      .plugin(platform::StorePlugin{})
      .plugin(platform::DialogPlugin{})
      .invoke_handler(&dispatch_command)
      .setup([file = std::move(file)](const platform::AppHandle& app) { return setup_app(file, app); })
      .on_window_event(&handle_window_event);
  return builder;
}

int run_application(const std::vector<std::string>& args, const BackendFactory& make_backend,
                    const ContextFactory& make_context) {
  std::optional<std::string> file;
  // args[0] is the program; only the first argument after it is taken as a file, and later ones
  // are ignored here.
  if (args.size() >= 2) file = args[1];

  // The backend is made before the context, and a context failure still exits 101 after the
  // backend exists.
  platform::AppBuilder builder = new_app_builder(make_backend(), std::move(file));

  auto context = build_context_on_thread(make_context);
  if (!context) {
    std::fprintf(stderr, "Tarnwick: %s\n", context.error().c_str());
    return 101;
  }
  auto app = builder.build(std::move(*context));
  if (!app) {
    std::fprintf(stderr, "Tarnwick: Failed to build the application: %s\n", app.error().c_str());
    return 101;
  }
  // The event loop's result becomes the process exit code.
  return app->run();
}

std::expected<void, std::string> setup_app(const std::optional<std::string>& file, const platform::AppHandle& app) {
  // Registered once; a value already there stays, which is all the hook needs.
  (void)app.manage(std::make_shared<FileWatchers>());

  // A menu failure ends setup before any window opens, leaving setup_complete false.
  if (auto menu = create_menu(app); !menu) return menu;
  app.on_menu_event(&handle_menu_event);

  // A window failure likewise returns before the flag is set.
  if (auto window = open_startup_window(app, file); !window) return window;

  if (auto state = app.try_state<AppState>()) {
    // A broken lock leaves the flag false; start-up still succeeds.
    if (auto done = state->setup_complete->lock()) **done = true;
  }
  return {};
}

std::expected<void, std::string> open_startup_window(const platform::AppHandle& app,
                                                     const std::optional<std::string>& file) {
  std::optional<std::string> path;
  // Without a file argument the path stays empty and the viewer opens untitled.
  if (file) path = resolve_file_argument(*file);
  auto label = open_document_window(app, path);
  if (!label) return std::unexpected("Failed to create window: " + label.error());
  return {};
}

}  // namespace tarnwick
