// The built tarnwick program run as a user runs it, without any display: the options must
// answer without starting the window system, and everything else must try to start it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "command_line.hpp"

// The parent's environment, which is walked to build the child's environment without the display
// variables.
extern char** environ;

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

// `TARNWICK_BINARY_DIR` is joined to the path by literal concatenation, so it must expand to a
// string literal.
const std::string kProgram = TARNWICK_BINARY_DIR "/app/tarnwick";
// The text the program reports when it tries to start GTK and no display can be opened; finding it
// in standard error shows that the start was attempted.
constexpr std::string_view kNoDisplay = "Failed to initialise GTK: cannot open the display";

struct Outcome {
  // It stays -1 when the program could not be spawned.
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Reads a whole file as bytes; a file that cannot be opened gives an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class ProgramCommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test name and process id keep the folders of concurrent runs apart, and `remove_all`
    // clears leftovers from an earlier run with the same pid.
    dir_ = fs::temp_directory_path() / ("tarnwick-cli-" + std::string(info->name()) + "-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "home");
    // An assertion in `SetUp` stops the test before it runs when the program was not built.
    ASSERT_TRUE(fs::exists(kProgram)) << kProgram;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the program with no display at all; `close_stdout` starts it with standard output closed.
  Outcome run(const std::vector<std::string>& args, bool close_stdout = false) {
    std::vector<std::string> env_text;
    // Display variables are dropped so that no window system can be reached; `HOME` and
    // `XDG_DATA_HOME` are dropped here and set below, so that anything written lands in the test
    // folder.
    for (char** e = environ; *e; ++e) {
      std::string_view kv(*e);
      if (kv.starts_with("DISPLAY=") || kv.starts_with("WAYLAND_DISPLAY=") || kv.starts_with("HOME=") ||
          kv.starts_with("XDG_DATA_HOME="))
        continue;
      env_text.emplace_back(kv);
    }
    env_text.push_back("HOME=" + (dir_ / "home").string());
    env_text.push_back("XDG_DATA_HOME=" + (dir_ / "home" / "data").string());
    std::vector<char*> envp;
    // These pointers stay valid because `env_text` is not changed again before the spawn.
    for (auto& s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv_text{kProgram};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_text) argv.push_back(s.data());
    argv.push_back(nullptr);

    const fs::path out = dir_ / "stdout", err = dir_ / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A closed descriptor 1 tests writing to a missing output; otherwise output goes to a file
    // that is truncated on each run.
    if (close_stdout)
      posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
    else
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    Outcome o;
    // `posix_spawn` returns an error number instead of setting errno, so any non-zero value means
    // the child never started.
    const int spawned = posix_spawn(&pid, kProgram.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start " << kProgram;
      return o;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal is reported as 1000 plus the signal number (signal 11 gives
    // 1011), which no real exit code can match.
    o.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    // Both files are read only after `waitpid`, when the child has finished writing them.
    o.out = slurp(out);
    o.err = slurp(err);
    return o;
  }

  fs::path dir_;
};

TEST_F(ProgramCommandLine, OptionsPrintTheirTextAndExitWithoutStartingAnything) {
  struct Case {
    std::vector<std::string> args;
    std::string_view text;
  };
  // Only the first argument is looked at: "-h README.md" still prints help, and "--version --help"
  // prints only the version.
  const Case cases[] = {
      {{"-h"}, kHelpText},
      {{"--help"}, kHelpText},
      {{"-v"}, kVersionLine},
      {{"--version"}, kVersionLine},
      {{"-h", "README.md"}, kHelpText},
      {{"--version", "--help"}, kVersionLine},
  };
  for (const auto& c : cases) {
    const Outcome o = run(c.args);
    EXPECT_EQ(o.exit_code, 0) << c.args[0] << ": " << o.err;
    EXPECT_EQ(o.out, c.text) << c.args[0];
    EXPECT_EQ(o.err, "") << c.args[0];
  }
  // The data folder must not exist, which shows that nothing beyond the option handling ran.
  EXPECT_FALSE(fs::exists(dir_ / "home" / "data")) << "no store and no web view data were created";
}

TEST_F(ProgramCommandLine, TheHelpTextIsTheTwelveLines) {
  const Outcome o = run({"--help"});
  EXPECT_EQ(o.out,
            "Tarnwick - Fast Markdown viewer and editor\n\nUSAGE:\n    tarnwick [FILE]\n\nOPTIONS:\n"
            "    -h, --help       Print help information\n    -v, --version    Print version information\n\n"
            "EXAMPLES:\n    tarnwick README.md     Open README.md in Tarnwick\n"
            "    tarnwick               Launch Tarnwick without opening a file\n");
  EXPECT_EQ(run({"-v"}).out, "Tarnwick 1.4.2\n");
}

TEST_F(ProgramCommandLine, AClosedStandardOutputIsNoError) {
  // Both options must exit with 0 even when their text cannot be written.
  for (const char* option : {"--help", "-v"}) {
    const Outcome o = run({option}, /*close_stdout=*/true);
    EXPECT_EQ(o.exit_code, 0) << option << ": " << o.err;
  }
}

TEST_F(ProgramCommandLine, EverythingElseStartsTheProgram) {
  // Without a display the start fails at building the application, which shows it was tried.
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {}, {"--HELP"}, {"-help"}, {"README.md", "-h"}, {"-x"}, {"notes.md"}}) {
    const Outcome o = run(args);
    const std::string shown = args.empty() ? "(none)" : args[0];
    // 101 is the exit code for a start that fails at building the application.
    EXPECT_EQ(o.exit_code, 101) << shown;
    EXPECT_EQ(o.out, "") << shown;
    EXPECT_NE(o.err.find("Failed to build the application: "), std::string::npos) << shown << ": " << o.err;
    EXPECT_NE(o.err.find(kNoDisplay), std::string::npos) << shown << ": " << o.err;
  }
}

TEST_F(ProgramCommandLine, AnArgumentThatIsNotUtf8EndsWith101BeforeAnythingElse) {
  // Each argument list holds a byte sequence that is not valid UTF-8, in first place or after
  // options and files.
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"caf\xe9.md"}, {"-h", "\xff\xfe"}, {"--version", "ok.md", "\xc0\xaf"}}) {
    const Outcome o = run(args);
    EXPECT_EQ(o.exit_code, 101);
    EXPECT_EQ(o.out, "") << "not even the help";
    EXPECT_NE(o.err.find("is not valid Unicode"), std::string::npos) << o.err;
    // The missing display is never reported, so the UTF-8 check runs before any start is tried and
    // before any option is handled.
    EXPECT_EQ(o.err.find(kNoDisplay), std::string::npos) << o.err;
  }
}

}  // namespace
}  // namespace tarnwick
