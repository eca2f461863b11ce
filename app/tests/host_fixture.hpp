// A headless application with the host's shared state, over a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

#include <platform/app.hpp>
#include <platform/headless.hpp>

#include "app_state.hpp"

namespace tarnwick::testing {

namespace fs = std::filesystem;

// A folder of the test's own, named for it, with a "files" folder for documents and a "data"
// folder for the application's stores.
class FolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("tarnwick-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(files());
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path data_dir() const { return dir_ / "data"; }

  // The context a test application is built with: its names, and its stores in data_dir().
  platform::AppContext test_context() const {
    platform::AppContext context;
    context.identifier = "tarnwick.test";
    context.product_name = "Tarnwick";
    context.version = "1.4.2";
    context.data_dir = data_dir();
    return context;
  }
  fs::path files() const { return dir_ / "files"; }

  std::string write_file(const std::string& name, const std::string& content) {
    auto p = files() / name;
    std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
    return p.string();
  }

  static std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // Polls until `pred` holds or the timeout passes; generous timeouts keep loaded machines happy.
  template <class Pred>
  static bool eventually(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
  }

  fs::path dir_;
};

class HostTest : public FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    start_app();
  }

  void TearDown() override {
    stop_app();
    FolderTest::TearDown();
  }

  // Ends the application; it writes its open stores once more on the way out.
  void stop_app() { app_.reset(); }

  // A fresh application (and so a fresh store) over the same folder.
  void start_app() {
    stop_app();
    backend_ = std::make_shared<platform::HeadlessBackend>();
    state_ = std::make_shared<AppState>();
    watchers_ = std::make_shared<FileWatchers>();
    platform::AppBuilder builder(backend_);
    builder.manage(state_).plugin(platform::StorePlugin{}).runtime_threads(2);
    configure(builder);
    auto built = builder.build(test_context());
    ASSERT_TRUE(built.has_value()) << built.error();
    app_.emplace(std::move(*built));
    handle().manage(watchers_);
  }

  // Lets a test suite install its hooks (window events, setup) before the application is built.
  virtual void configure(platform::AppBuilder&) {}

  platform::AppHandle handle() const { return app_->handle(); }

  template <class T>
  platform::JoinResult<T> run(platform::Task<T> task) {
    return handle().runtime().block_on(std::move(task));
  }

  void open_window(const std::string& label) {
    auto w = platform::WindowBuilder(handle(), label, "index.html").build();
    ASSERT_TRUE(w.has_value()) << w.error();
  }

  // The names of the events the window's page has received.
  std::vector<std::string> events_of(const std::string& label) const {
    std::vector<std::string> out;
    if (auto w = backend_->window(label))
      for (const auto& e : w->events) out.push_back(e.name + ":" + e.payload);
    return out;
  }

  template <class T>
  static void break_lock(platform::Guarded<T>& guarded) {
    try {
      (void)guarded.with_lock([](T&) -> int { throw std::runtime_error("failure inside"); });
    } catch (const std::runtime_error&) {
    }
    ASSERT_TRUE(guarded.is_broken());
  }

  std::shared_ptr<platform::HeadlessBackend> backend_;
  std::shared_ptr<AppState> state_;
  std::shared_ptr<FileWatchers> watchers_;
  std::optional<platform::App> app_;
};

}  // namespace tarnwick::testing
