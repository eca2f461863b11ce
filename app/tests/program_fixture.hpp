// The whole program assembled as start-up assembles it, on the headless backend, with its event
// loop running on a thread of its own as the UI thread.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <platform/app.hpp>
#include <platform/headless.hpp>

#include "host_fixture.hpp"
#include "startup.hpp"

namespace tarnwick::testing {

namespace fs = std::filesystem;

class ProgramTest : public FolderTest {
 protected:
  void TearDown() override {
    stop();
    FolderTest::TearDown();
  }

  // Builds the application with `backend_` and runs its loop; waits until the setup hook has
  // opened its window (or the loop has ended).
  void start(std::optional<std::string> file = std::nullopt) {
    stop();
    // A backend serves one run; a test may prepare the next one's failures before starting.
    if (!backend_ || backend_used_) backend_ = std::make_shared<platform::HeadlessBackend>();
    backend_used_ = true;
    platform::AppBuilder builder = new_app_builder(backend_, std::move(file));
    builder.runtime_threads(2);
    customize(builder);
    auto built = builder.build(test_context());
    ASSERT_TRUE(built.has_value()) << built.error();
    app_.emplace(std::move(*built));
    std::promise<int> code;
    exit_code_ = code.get_future().share();
    loop_ = std::thread([this, code = std::move(code)]() mutable { code.set_value(app_->run()); });
    ASSERT_TRUE(eventually([&] { return !backend_->labels().empty() || ended(); }));
  }

  // Lets a suite change the assembly before the application is built.
  virtual void customize(platform::AppBuilder&) {}

  // Ends the loop (when still running) and the application.
  void stop() {
    if (loop_.joinable()) {
      if (!ended()) (void)handle().request_exit(0);
      loop_.join();
    }
    app_.reset();
  }

  bool ended() const {
    return exit_code_.valid() && exit_code_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }
  // The loop's exit code, once it has ended by itself.
  std::optional<int> wait_for_exit(std::chrono::seconds timeout = std::chrono::seconds(10)) {
    if (exit_code_.wait_for(timeout) != std::future_status::ready) return std::nullopt;
    return exit_code_.get();
  }

  platform::AppHandle handle() const { return app_->handle(); }
  fs::path store_file() const { return data_dir() / ".tarnwick.dat"; }

  // The window the setup hook opened.
  std::string first_window() const {
    auto labels = backend_->labels();
    return labels.empty() ? std::string() : labels.front();
  }

  // A page of `label` calls the command; the answer as the page receives it.
  platform::HeadlessResponse call(const std::string& label, std::string_view command,
                                  platform::JsonValue args = platform::JsonValue::object()) {
    auto answer = backend_->invoke(label, command, std::move(args));
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << command << " gave no answer";
      return {};
    }
    return answer.get();
  }

  std::shared_ptr<platform::HeadlessBackend> backend_;
  bool backend_used_ = false;
  std::optional<platform::App> app_;
  std::thread loop_;
  std::shared_future<int> exit_code_;
};

}  // namespace tarnwick::testing
