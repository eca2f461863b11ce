/*
 * Tests the command dispatcher through the program's full assembly, calling named commands from a
 * window and checking the raw JSON text of each answer. The Dispatcher fixture swaps in a setup
 * hook that registers FileWatchers and opens a single window, and SetUp takes that window's label
 * as the caller. For rejected calls, Snapshot records the windows, their events and scripts, the
 * menu, the store, the files and the watch registry, so a test can prove no command body ran.
 * Argument errors are compared with the text built by missing_key, or with a prefix of the same
 * shape, and body errors arrive as JSON strings. Some tests use the headless backend's controls to
 * reach failure and concurrency paths: injected emit failures, a held dialog and raw byte
 * payloads.
 */
#include "dispatcher.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "app_state.hpp"
#include "base64url.hpp"
#include "program_fixture.hpp"

namespace tarnwick {
namespace {

using platform::JsonText;
using platform::JsonValue;
using testing::ProgramTest;
namespace fs = std::filesystem;

// Unwraps the parse result with value(), so a malformed literal in a test stops that test instead
// of yielding an empty value.
JsonValue json(std::string_view text) { return tarnwick::json::parse_json_value(text).value(); }
// Gives the JSON-encoded form of the text, with surrounding quotes and escapes, so it can be
// compared directly with an answer's raw json field.
std::string as_json_string(std::string_view text) { return JsonText::string(text).text; }

// Rebuilds the full message for an absent required key. For ("save_window_size", "width") it
// yields "invalid args `width` for command `save_window_size`: command save_window_size missing
// required key width".
std::string missing_key(std::string_view command, std::string_view key) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: command " +
         std::string(command) + " missing required key " + std::string(key);
}

// Writes to a pipe that a reader has open; false (and nothing blocks) when none has.
bool feed(const std::string& pipe, std::string_view text) {
  // Under POSIX, a non-blocking write-only open of a FIFO fails at once with ENXIO when no reader
  // is attached, instead of waiting for one.
  const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
  if (fd < 0) return false;
  // A short write counts as failure; only a write of the full length returns true.
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// The program's own assembly with a setup hook that opens one plain window, so that these
// tests see the dispatcher alone and not the first viewer's opening.
class Dispatcher : public ProgramTest {
 protected:
  // Replaces the program's setup hook. FileWatchers is managed before the window is built so that
  // snapshot's try_state can find the registry; the result of manage is discarded.
  void customize(platform::AppBuilder& builder) override {
    builder.setup([](const platform::AppHandle& app) -> std::expected<void, std::string> {
      (void)app.manage(std::make_shared<FileWatchers>());
      // The label starts with "markdown-" but not "markdown-file-", the untitled-viewer shape, so
      // commands that read a file path from the calling window's label find none for it.
      auto w = platform::WindowBuilder(app, "markdown-0a1b2c3d-0000-4000-8000-000000000000", "index.html").build();
      // A failed build fails the whole setup hook with the builder's error, so start() cannot go
      // on without a window.
      if (!w) return std::unexpected(w.error());
      return {};
    });
  }

  // The order matters: base setup, then start() to run the setup hook, then first_window to read
  // the window it opened. The assertion ends the test if that window is missing.
  void SetUp() override {
    ProgramTest::SetUp();
    start();
    viewer_ = first_window();
    ASSERT_FALSE(viewer_.empty());
  }

  // What a body could have changed: windows and what they received, the menu, the store, the
  // files, and the watch registry.
  struct Snapshot {
    std::vector<std::string> labels;
    // Keyed by window label; the pair counts that window's delivered events and evaluated scripts,
    // so any new emit or script changes it.
    std::map<std::string, std::pair<std::size_t, std::size_t>> received;  // events, scripts
    int menu_installs = 0;
    bool store_exists = false;
    std::set<std::string> files;
    // Number of paths in the subscriber map; stays 0 when FileWatchers is absent or its lock
    // cannot be taken.
    std::size_t watched = 0;
    // The defaulted comparison is memberwise, so any new window, event, script, menu install,
    // store file, file name or watched path makes two snapshots differ.
    bool operator==(const Snapshot&) const = default;
  };

  Snapshot snapshot() const {
    Snapshot s;
    s.labels = backend_->labels();
    for (const auto& l : s.labels)
      if (auto w = backend_->window(l)) s.received[l] = {w->events.size(), w->scripts.size()};
    s.menu_installs = backend_->menu_installs();
    s.store_exists = fs::exists(store_file());
    // Lists only the top-level entries of the test's files directory, by file name, so a created
    // or removed file shows up but a change to a file's contents does not.
    for (const auto& e : fs::directory_iterator(files())) s.files.insert(e.path().filename().string());
    if (auto watchers = handle().try_state<FileWatchers>())
      if (auto subs = watchers->subscribers->lock()) s.watched = (*subs)->size();
    return s;
  }

  // Formats each received event as "name:payload", the same form the broadcast cases and
  // kChanged-style constants compare against.
  std::vector<std::string> events_of(const std::string& label) const {
    std::vector<std::string> out;
    if (auto w = backend_->window(label))
      for (const auto& e : w->events) out.push_back(e.name + ":" + e.payload);
    return out;
  }

  void open_window(const std::string& label) {
    auto w = platform::WindowBuilder(handle(), label, "index.html").build();
    // An ASSERT inside a void helper returns only from this helper, so the calling test goes on
    // after a failed build.
    ASSERT_TRUE(w.has_value()) << w.error();
  }

  // Label of the window opened by the setup hook, used as the calling window in most tests.
  std::string viewer_;
};

TEST_F(Dispatcher, TheTableHoldsTheThirtyCommandsAndFourOfThemAreTasks) {
  // The expected count is fixed, so adding or removing a command means updating this number and,
  // for tasks, the set below.
  EXPECT_EQ(command_names().size(), 30u);
  std::set<std::string_view> tasks;
  for (auto name : command_names()) {
    if (is_task_command(name)) tasks.insert(name);
    // Every name is taken: whatever its answer, it is not the framework's "not found".
    const auto answer = call(viewer_, name, json(R"({"path":"/nonexistent/x.md","theme":"light"})"));
    EXPECT_NE(answer.json, as_json_string("Command " + std::string(name) + " not found")) << name;
  }
  // The comparison is exact: a fifth task command, or a missing one, fails here.
  EXPECT_EQ(tasks, (std::set<std::string_view>{"open_editor_window", "open_file_dialog", "render_file_to_html",
                                               "start_file_watcher"}));
}

TEST_F(Dispatcher, ACallWithoutItsFirstKeyIsRejectedAndRunsNoBody) {
  // Each entry pairs a command with the first key it reads; commands that read no key, or whose
  // keys are all optional, are not listed.
  const std::pair<std::string_view, std::string_view> first_keys[] = {
      {"read_file", "path"},
      {"write_file", "path"},
      {"is_writable", "path"},
      {"parse_markdown", "content"},
      {"parse_markdown_with_theme", "content"},
      {"parse_json_with_theme", "content"},
      {"parse_yaml_with_theme", "content"},
      {"format_json_pretty", "content"},
      {"get_syntax_css", "theme"},
      {"save_preferences", "preferences"},
      {"save_window_size", "width"},
      {"remove_window_from_tracking", "windowLabel"},
      {"refresh_preview", "window"},
      {"show_window", "windowLabel"},
      {"focus_window", "windowLabel"},
      {"stop_file_watcher", "windowLabel"},
      {"broadcast_theme_change", "theme"},
      {"broadcast_scroll_sync", "payload"},
      {"broadcast_scroll_link", "enabled"},
      {"open_editor_window", "filePath"},
      {"start_file_watcher", "filePath"},
      {"render_file_to_html", "path"},
  };
  for (const auto& [name, key] : first_keys) {
    const Snapshot before = snapshot();
    // Keys of other commands are no stand-in for the missing one.
    const auto answer = call(viewer_, name, json(R"({"windowlabel":"x","Path":"y","file_path":"z"})"));
    EXPECT_FALSE(answer.ok) << name;
    EXPECT_EQ(answer.json, as_json_string(missing_key(name, key))) << name;
    // Equal snapshots show the rejection happened before any body could open windows, emit, write
    // the store or files, or change watches.
    EXPECT_TRUE(snapshot() == before) << name << " ran something";
  }
}

TEST_F(Dispatcher, KeysAreReadInTheTablesOrderAndTheFirstFailureIsNamed) {
  const std::string kept = write_file("kept.md", "old text");
  struct Case {
    std::string_view name;
    std::string args;
    std::string_view key;
  };
  // Each case supplies every key that comes before the named one, so the reported key is the first
  // absent one in the table's order.
  const Case cases[] = {
      {"write_file", R"({"path":")" + kept + R"("})", "content"},
      {"write_file", R"({"path":")" + (files() / "new.md").string() + R"("})", "content"},
      {"parse_json_with_theme", R"({"content":"{}"})", "theme"},
      {"save_window_size", R"({"width":800})", "height"},
      {"open_editor_window", R"({"filePath":"/x.md"})", "previewWindow"},
      {"start_file_watcher", R"({"filePath":")" + kept + R"("})", "windowLabel"},
      {"render_file_to_html", R"({"path":")" + kept + R"("})", "theme"},
  };
  for (const auto& c : cases) {
    const Snapshot before = snapshot();
    const auto answer = call(viewer_, c.name, json(c.args));
    EXPECT_EQ(answer.json, as_json_string(missing_key(c.name, c.key))) << c.name << " " << c.args;
    EXPECT_TRUE(snapshot() == before) << c.name << " ran something";
  }
  // The existing file must keep its text: write_file with a path but no content must not open it
  // for writing.
  EXPECT_EQ(read_text(kept), "old text") << "not truncated";
  // The case with a fresh path must not create it either.
  EXPECT_FALSE(fs::exists(files() / "new.md")) << "not created";
  // Both keys wrong: the earlier one is reported.
  EXPECT_EQ(call(viewer_, "save_window_size", json(R"({"height":"tall"})")).json,
            as_json_string(missing_key("save_window_size", "width")));
}

TEST_F(Dispatcher, ValuesOfTheWrongTypeOrRangeAreRejectedNamingTheirKey) {
  struct Case {
    std::string_view name;
    std::string_view args;
    std::string_view key;
  };
  // Width is rejected as a fraction, as negative, as one past the 32-bit unsigned maximum, in
  // exponent form even though 8e2 equals 800, and as a string. The other cases cover null, strings
  // or numbers for booleans, scroll payloads missing kind or with a negative line, and wrong JSON
  // types.
  const Case cases[] = {
      {"save_window_size", R"({"width":800.5,"height":600})", "width"},
      {"save_window_size", R"({"width":-1,"height":600})", "width"},
      {"save_window_size", R"({"width":4294967296,"height":600})", "width"},
      {"save_window_size", R"({"width":8e2,"height":600})", "width"},
      {"save_window_size", R"({"width":"800","height":600})", "width"},
      {"save_window_size", R"({"width":800,"height":null})", "height"},
      {"broadcast_scroll_link", R"({"enabled":"true"})", "enabled"},
      {"broadcast_scroll_link", R"({"enabled":1})", "enabled"},
      {"broadcast_theme_change", R"({"theme":null})", "theme"},
      {"broadcast_scroll_sync", R"({"payload":{"source":"a","file_path":"/x.md"}})", "payload"},
      {"broadcast_scroll_sync", R"({"payload":{"source":"a","file_path":"/x.md","kind":"markdown","line":-3}})",
       "payload"},
      {"save_preferences", R"({"preferences":"dark"})", "preferences"},
      {"create_new_window_command", R"({"filePath":7})", "filePath"},
      {"read_file", R"({"path":["/etc/hostname"]})", "path"},
      {"render_file_to_html", R"({"path":"/x.md","theme":false})", "theme"},
  };
  for (const auto& c : cases) {
    const Snapshot before = snapshot();
    const auto answer = call(viewer_, c.name, json(c.args));
    EXPECT_FALSE(answer.ok) << c.name << " " << c.args;
    // The expected prefix includes the opening quote of the JSON string, since the answer is
    // compared as raw JSON text.
    const std::string prefix = "\"invalid args `" + std::string(c.key) + "` for command `" + std::string(c.name) + "`: ";
    EXPECT_TRUE(answer.json.starts_with(prefix)) << c.args << " answered " << answer.json;
    // The +1 accounts for the closing quote, so this requires at least one character of cause
    // after the colon and space.
    EXPECT_GT(answer.json.size(), prefix.size() + 1) << "a cause follows";
    EXPECT_TRUE(snapshot() == before) << c.name << " ran something";
  }
  // The edges of the range are values like any other.
  EXPECT_TRUE(call(viewer_, "save_window_size", json(R"({"width":4294967295,"height":0})")).ok);
  // The accepted call reaches its body, which writes the store file.
  EXPECT_TRUE(fs::exists(store_file()));
}

TEST_F(Dispatcher, ARawBytesCallIsRejectedAtItsFirstKey) {
  auto raw = [&](std::string_view name) {
    // Sends a bytes payload in place of JSON arguments; the future is bounded by a 10-second wait
    // so a hung dispatcher fails the test instead of blocking it.
    auto answer = backend_->invoke_raw(viewer_, name, "\x01\x02 raw");
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return answer.get();
  };
  // Both commands read path first, so the bytes payload is refused at that key whether the command
  // is synchronous or a task.
  for (std::string_view name : {"read_file", "render_file_to_html"}) {
    EXPECT_EQ(raw(name).json, as_json_string("invalid args `path` for command `" + std::string(name) + "`: command " +
                                     std::string(name) +
                                     " expected a value for key path but the IPC call used a bytes payload"));
  }
  // A command that reads no key has nothing to refuse.
  EXPECT_TRUE(raw("get_preferences").ok);
}

TEST_F(Dispatcher, ANameIsMatchedWholeAndByteForByte) {
  const std::string target = (files() / "made.md").string();
  const JsonValue args = json(R"({"path":")" + target + R"(","content":"x"})");
  using namespace std::string_literals;
  // The names differ from write_file by case, surrounding whitespace or newline, truncation, a
  // suffix, emptiness, a namespace-like prefix, or a trailing NUL. The s suffix keeps the NUL
  // because it uses the literal's full length, so "write_file\0"s has eleven characters.
  for (std::string name : {"Write_file"s, "WRITE_FILE"s, "write_file "s, " write_file"s, "write_file\n"s,
                           "write_fil"s, "write_files"s, ""s, "write_file\0"s, "write_file.v2"s,
                           "file.write_file"s}) {
    const auto answer = call(viewer_, name, args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.json, as_json_string("Command " + name + " not found")) << name;
  }
  // None of the rejected calls created the file, and the exact name then does, which shows the
  // arguments themselves were valid.
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(call(viewer_, "write_file", args).ok);
  EXPECT_EQ(read_text(target), "x");
}

TEST_F(Dispatcher, ExtraKeysChangeNothing) {
  const std::string path = write_file("notes.md", "# Notes\n");
  const auto plain = call(viewer_, "read_file", json(R"({"path":")" + path + R"("})"));
  // The extra keys include names other commands use, a nested object and a null, and the answer
  // stays byte-for-byte the same.
  const auto extra = call(viewer_, "read_file",
                          json(R"({"windowLabel":"markdown-x","path":")" + path + R"(","window":{"a":[1]},"p":null})"));
  EXPECT_TRUE(plain.ok);
  EXPECT_EQ(plain.json, as_json_string("# Notes\n"));
  EXPECT_EQ(extra.json, plain.json);
}

TEST_F(Dispatcher, NewWindowWithoutAFileOpensAnUntitledViewer) {
  // An empty object and an explicit null filePath both mean no file.
  for (std::string_view args : {"{}", R"({"filePath":null})"}) {
    const auto before = backend_->labels();
    const auto answer = call(viewer_, "create_new_window_command", json(args));
    ASSERT_TRUE(answer.ok) << answer.json;
    const std::string label = json(answer.json).get<std::string>();
    // The new label has the untitled shape: it starts with "markdown-" but not "markdown-file-".
    EXPECT_TRUE(label.starts_with("markdown-") && !label.starts_with("markdown-file-")) << label;
    EXPECT_EQ(backend_->labels().size(), before.size() + 1) << args;
    auto record = backend_->window(label);
    ASSERT_TRUE(record.has_value()) << label;
    EXPECT_TRUE(record->visible) << "an untitled viewer starts visible";
  }
}

TEST_F(Dispatcher, TheFilePathOfAWindowIsThatOfTheCallingWindowWhateverTheArguments) {
  const std::string path = "/home/reader/notes.md";
  // The file viewer's label carries its path base64url-encoded after "markdown-file-", which is
  // where the command reads the path from.
  const std::string file_viewer = "markdown-file-" + base64url_encode(path);
  open_window(file_viewer);
  // Every key here names some other window, including a label of the file shape, and the command
  // ignores all of them.
  const std::string args =
      R"({"windowLabel":")" + viewer_ + R"(","window":")" + viewer_ + R"(","label":"markdown-file-eA"})";
  EXPECT_EQ(call(file_viewer, "get_file_path_from_window_label", json(args)).json, as_json_string(path));
  // The untitled caller gets JSON null even though its arguments name the file viewer.
  EXPECT_EQ(call(viewer_, "get_file_path_from_window_label",
                 json(R"({"windowLabel":")" + file_viewer + R"("})"))
                .json,
            "null")
      << "the untitled viewer that calls has no file";
}

TEST_F(Dispatcher, ABodysErrorArrivesAsAJsonString) {
  const std::string missing = (files() / "missing.md").string();
  const auto sync = call(viewer_, "read_file", json(R"({"path":")" + missing + R"("})"));
  EXPECT_FALSE(sync.ok);
  ASSERT_TRUE(json(sync.json).is_string()) << sync.json;
  // The synchronous command's body error keeps its own prefix inside the JSON string.
  EXPECT_TRUE(json(sync.json).get<std::string>().starts_with("Failed to read file: ")) << sync.json;

  const auto task = call(viewer_, "render_file_to_html", json(R"({"path":")" + missing + R"(","theme":"light"})"));
  EXPECT_FALSE(task.ok);
  ASSERT_TRUE(json(task.json).is_string()) << task.json;
  // The task's prefix shows that rendering stats the path before it reads it, so a missing file
  // fails at the stat.
  EXPECT_TRUE(json(task.json).get<std::string>().starts_with("Failed to stat file: ")) << task.json;
}

TEST_F(Dispatcher, ResultsAreWrittenAsTheirJson) {
  const std::string path = write_file("data.json", R"({"b":1,"a":[true,null]})");
  EXPECT_EQ(call(viewer_, "is_writable", json(R"({"path":")" + path + R"("})")).json, "true");
  EXPECT_EQ(call(viewer_, "get_opened_files").json, "[]");
  EXPECT_EQ(call(viewer_, "clear_opened_files").json, "null");
  // The expected text fixes the key order, the default theme and sizes, and that unset optional
  // preferences are written as null, not left out.
  EXPECT_EQ(call(viewer_, "get_preferences").json,
            R"({"theme":"system","window_width":900,"window_height":800,"font_size":null,"word_wrap":null,)"
            R"("show_line_numbers":null})");
  // The HTML fragment comes back as a JSON string, with its trailing newline escaped.
  EXPECT_EQ(call(viewer_, "parse_markdown", json(R"({"content":"*hi*"})")).json, as_json_string("<p><em>hi</em></p>\n"));
  const auto windows = json(call(viewer_, "get_all_windows").json);
  ASSERT_TRUE(windows.is_array());
  // Only the setup window exists, so the list has exactly one entry.
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0]["label"], viewer_);
  EXPECT_EQ(call(viewer_, "open_file_dialog").json, "null") << "a cancelled dialog";
}

TEST_F(Dispatcher, BroadcastsReachEveryWindowTheSenderIncludedWithTheExactPayload) {
  open_window("second");
  open_window("third");
  struct Case {
    std::string_view name;
    std::string_view args;
    std::string event;  // name:payload as every page receives it
  };
  // The object payload has its keys out of order plus an unknown one; the event is rewritten in
  // fixed order, with unknown keys dropped and a missing line sent as null. The array form is read
  // positionally. A theme containing quotes is escaped in the event's JSON string.
  const Case cases[] = {
      {"broadcast_scroll_sync",
       R"({"payload":{"percent":0.25,"kind":"markdown","zzz":[1],"file_path":"/docs/a.md","source":"second"}})",
       R"(scroll-sync:{"source":"second","file_path":"/docs/a.md","kind":"markdown","line":null,"percent":0.25})"},
      {"broadcast_scroll_sync", R"({"payload":["second","/docs/a.md","json",12,null]})",
       R"(scroll-sync:{"source":"second","file_path":"/docs/a.md","kind":"json","line":12,"percent":null})"},
      {"broadcast_theme_change", R"({"theme":"Solarized \"Nope\""})", R"(theme-changed:"Solarized \"Nope\"")"},
      {"broadcast_theme_change", R"({"theme":"drac"})", R"(theme-changed:"drac")"},
      {"broadcast_scroll_link", R"({"enabled":false})", "scroll-link-changed:false"},
      {"broadcast_scroll_link", R"({"enabled":true})", "scroll-link-changed:true"},
  };
  for (const auto& c : cases) {
    // Sent from "second", so the sender's own page has to receive the event as well.
    const auto answer = call("second", c.name, json(c.args));
    EXPECT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.json, "null");
    for (const std::string& label : {viewer_, std::string("second"), std::string("third")}) {
      const auto got = events_of(label);
      ASSERT_FALSE(got.empty()) << label;
      // Only the latest event is checked, because each window accumulates the events of earlier
      // cases.
      EXPECT_EQ(got.back(), c.event) << label;
    }
  }
  // "third" receives nothing but the broadcasts, so its count must equal the number of cases: one
  // event each.
  EXPECT_EQ(events_of("third").size(), std::size(cases)) << "one event per broadcast, no more";
}

TEST_F(Dispatcher, AFailedBroadcastIsReportedWithItsPrefix) {
  // From here on every emit fails with this text, which each broadcast must pass on after its own
  // prefix.
  backend_->fail(platform::HeadlessBackend::Op::Emit, "the page is gone");
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"broadcast_theme_change", "Failed to broadcast theme change: the page is gone"},
      {"broadcast_scroll_sync", "Failed to broadcast scroll sync: the page is gone"},
      {"broadcast_scroll_link", "Failed to broadcast scroll-link: the page is gone"},
  };
  // One argument object holds the keys of all three commands, so each passes argument checks and
  // reaches its emit. The scroll payload omits line and percent, which are optional.
  const JsonValue args = json(
      R"({"theme":"dark","enabled":true,"payload":{"source":"a","file_path":"/a.md","kind":"txt"}})");
  for (const auto& [name, text] : cases) {
    const auto answer = call(viewer_, name, args);
    EXPECT_FALSE(answer.ok) << name;
    EXPECT_EQ(answer.json, as_json_string(text));
  }
}

TEST_F(Dispatcher, TaskCommandsAnswerFromTheRuntimeWhileTheUiThreadStaysFree) {
  // While the test holds the render cache, a render waits on the runtime as long as we like.
  const std::string slow = write_file("slow.md", "# Late\n");
  const std::string quick = write_file("quick.md", "quick");
  auto state = handle().try_state<AppState>();
  ASSERT_TRUE(state);
  // The lock guard sits in an optional so it can be dropped partway through with reset instead of
  // at the end of the scope.
  std::optional<decltype(state->render_cache->lock())> held;
  held.emplace(state->render_cache->lock());
  // An empty result would mean the lock could not be taken, and the render would then not be held
  // back.
  ASSERT_TRUE(held->has_value());

  // Invoked without waiting: the render task blocks on the held cache lock.
  auto render = backend_->invoke(viewer_, "render_file_to_html", json(R"({"path":")" + slow + R"(","theme":"light"})"));
  const auto read = call(viewer_, "read_file", json(R"({"path":")" + quick + R"("})"));
  EXPECT_EQ(read.json, as_json_string("quick")) << "answered while the render waits";
  // Still pending after the synchronous call has been answered, so the waiting render is not
  // occupying the thread that answers calls.
  EXPECT_EQ(render.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);

  // The dialog's task waits on a worker for the user; the UI thread keeps answering.
  backend_->headless_dialog().set_holding(true);
  auto dialog = backend_->invoke(viewer_, "open_file_dialog", JsonValue::object());
  // Waits until the dialog request has reached the backend before checking that other calls are
  // still answered.
  EXPECT_TRUE(eventually([&] { return backend_->headless_dialog().requests().size() == 1; }));
  EXPECT_EQ(call(viewer_, "get_opened_files").json, "[]");
  EXPECT_EQ(dialog.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  // The released value becomes the dialog's answer, a JSON string with the picked path.
  backend_->headless_dialog().release_pending("/picked/file.md");
  ASSERT_EQ(dialog.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(dialog.get().json, as_json_string("/picked/file.md"));

  // Releasing the cache lets the render finish; its HTML must contain the heading text.
  held.reset();
  ASSERT_EQ(render.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const auto rendered = render.get();
  EXPECT_TRUE(rendered.ok) << rendered.json;
  EXPECT_NE(rendered.json.find("Late"), std::string::npos) << rendered.json;
}

// A pipe would hold a pool thread, and the page's spinner, until something writes to it.
TEST_F(Dispatcher, RenderingAPipeIsRefusedWithoutWaiting) {
  const std::string pipe = (files() / "pipe.md").string();
  // Creates a FIFO readable and writable only by the owner in the test's files directory.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  struct Unblock {
    std::string path;
    // Runs even when an ASSERT returns early. If a reader has the pipe open, writing nothing and
    // closing gives it end-of-file, so no thread stays blocked after the test.
    ~Unblock() { (void)feed(path, ""); }
  } unblock{pipe};
  auto render = backend_->invoke(viewer_, "render_file_to_html", json(R"({"path":")" + pipe + R"(","theme":"light"})"));
  ASSERT_EQ(render.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const auto answer = render.get();
  EXPECT_FALSE(answer.ok);
  // The render fails on the file type before any read blocks, with the read-failure prefix.
  EXPECT_EQ(answer.json, as_json_string("Failed to read file: not a regular file"));
}

}  // namespace
}  // namespace tarnwick
