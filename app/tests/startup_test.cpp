/*
 * Starts the whole program on the headless backend through ProgramTest and checks what start-up
 * leaves behind. It covers which viewer opens for an optional file argument, the state dump, the
 * menu and the registered file-watcher state. It also covers the exit code and message of a
 * failing setup, and whether closing or quitting writes the preferences store. Tests reach the
 * program by calling named commands on a window and reading the JSON answer.
 */
#include "startup.hpp"

#include <fstream>
#include <regex>

#include "app_state.hpp"
#include "base64url.hpp"
#include "file_argument.hpp"
#include "program_fixture.hpp"

namespace tarnwick {
namespace {

using platform::JsonValue;
using testing::ProgramTest;
namespace fs = std::filesystem;

// value() makes a text that does not parse fail loudly; tests only pass JSON they expect to be
// valid.
JsonValue json(std::string_view text) { return tarnwick::json::parse_json_value(text).value(); }

class Startup : public ProgramTest {
 protected:
  // The debug dump comes back as a JSON string, so it is parsed and unwrapped to its plain text
  // before it is compared.
  std::string dump() {
    const auto answer = call(first_window(), "debug_dump_state");
    EXPECT_TRUE(answer.ok) << answer.json;
    return json(answer.json).get<std::string>();
  }
};

TEST_F(Startup, WithAFileOneHiddenViewerOpensForItsResolvedPathAndSetupCompletes) {
  start("notes.md");
  const std::string path = resolve_file_argument("notes.md").value();
  ASSERT_EQ(path, process_current_directory().value() + "/notes.md");
  // The label is 'markdown-file-' followed by the base64url of the resolved absolute path, so the
  // label depends only on that path text.
  const std::string label = "markdown-file-" + base64url_encode(path);
  EXPECT_EQ(backend_->labels(), std::vector<std::string>{label});
  auto viewer = backend_->window(label);
  ASSERT_TRUE(viewer.has_value());
  EXPECT_EQ(viewer->spec.page, "index.html");
  EXPECT_FALSE(viewer->visible) << "a file's viewer shows itself after its first rendering";

  // At start-up only open_windows records the viewer, keyed by its path, while opened_files stays
  // empty.
  EXPECT_EQ(dump(), "AppState Debug:\n- setup_complete: true\n- opened_files: []\n- open_windows: {\"" + path +
                        "\": \"" + label + "\"}");
  EXPECT_NE(handle().try_state<FileWatchers>(), nullptr) << "registered by the setup hook";
  ASSERT_TRUE(backend_->menu().has_value());
  EXPECT_FALSE(ended());
}

TEST_F(Startup, OnlyTheFirstArgumentIsTheFileAndOptionLikeTextsAreFiles) {
  // Start-up is handed what the command line did not take as an option.
  start("-help");
  // The leading dash is not read as an option here; '-help' is joined to the current directory
  // like any other name.
  const std::string path = process_current_directory().value() + "/-help";
  EXPECT_EQ(backend_->labels(), std::vector<std::string>{"markdown-file-" + base64url_encode(path)});
}

TEST_F(Startup, WithoutAFileOneUntitledViewerOpens) {
  start();
  const auto labels = backend_->labels();
  ASSERT_EQ(labels.size(), 1u);
  // The untitled label is 'markdown-' plus a lower-case version-4 UUID: the first digit of the
  // third group is 4 and the first digit of the fourth group is one of 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(labels[0], std::regex("markdown-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                                                     "[0-9a-f]{12}")))
      << labels[0];
  // Unlike a file viewer, an untitled one is shown at once and is not entered in open_windows.
  EXPECT_TRUE(backend_->window(labels[0])->visible);
  EXPECT_EQ(dump(), "AppState Debug:\n- setup_complete: true\n- opened_files: []\n- open_windows: {}");
}

TEST_F(Startup, AFailingSetupEndsTheLoopWith101AndNamesTheCause) {
  struct Case {
    platform::HeadlessBackend::Op op;
    std::string expected;
  };
  const Case cases[] = {
      {platform::HeadlessBackend::Op::SetMenu, "Failed to setup app: no menu bar today\n"},
      {platform::HeadlessBackend::Op::CreateWindow, "Failed to setup app: Failed to create window: no menu bar today\n"},
  };
  // Each case starts over on a fresh backend that carries one injected failure, and captures
  // stderr so the printed cause can be checked.
  for (const auto& c : cases) {
    backend_ = std::make_shared<platform::HeadlessBackend>();
    backend_used_ = false;
    backend_->fail(c.op, "no menu bar today");
    ::testing::internal::CaptureStderr();
    start("notes.md");
    const auto code = wait_for_exit();
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Any setup failure ends with 101; a failed window creation puts its own prefix inside the
    // setup prefix.
    EXPECT_EQ(code, 101);
    EXPECT_NE(err.find(c.expected), std::string::npos) << err;
    // Neither failure leaves a window behind.
    EXPECT_TRUE(backend_->labels().empty());
    stop();
  }
}

TEST_F(Startup, ClosingTheLastWindowEndsWith0AndKeepsTheSavedStore) {
  start();
  ASSERT_TRUE(call(first_window(), "save_preferences",
                   json(R"({"preferences":{"theme":"drac","window_width":1000,"window_height":700}})"))
                  .ok);
  // Closing the only window ends the loop with exit code 0; the store file is read only after
  // stop.
  backend_->user_close(first_window());
  EXPECT_EQ(wait_for_exit(), 0);
  stop();
  const auto stored = tarnwick::json::parse_json_value(read_text(store_file()));
  ASSERT_TRUE(stored.has_value()) << read_text(store_file());
  // The theme saved through the command is still in the store after exit.
  EXPECT_EQ((*stored)["preferences"]["theme"], "drac");
}

TEST_F(Startup, QuitFromTheMenuEndsWith0WhileWindowsAreOpen) {
  // A preferences file that is not a JSON object reads as no preferences; reading it changes
  // nothing, so the exit leaves it as it is.
  fs::create_directories(store_file().parent_path());
  // A JSON array, not an object, so it reads as no preferences.
  std::ofstream(store_file(), std::ios::binary) << "[\"kept\"]";
  start("notes.md");
  // A second window makes sure that quit ends the program even while more than one window is open.
  ASSERT_TRUE(call(first_window(), "create_new_window_command").ok);
  ASSERT_TRUE(call(first_window(), "get_preferences").ok);
  backend_->choose_menu_item("quit");
  EXPECT_EQ(wait_for_exit(), 0);
  stop();
  EXPECT_EQ(read_text(store_file()), "[\"kept\"]") << "a store that was only read is not written at exit";
}

}  // namespace
}  // namespace tarnwick
