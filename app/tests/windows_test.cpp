// Viewer and editor windows, the menu and its choices, resizes and close requests, on the
// headless backend.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app_state.hpp"
#include "base64url.hpp"
#include "file_watching.hpp"
#include "host_fixture.hpp"
#include "menu.hpp"
#include "path_text.hpp"
#include "preferences.hpp"
#include "uuid.hpp"
#include "window_events.hpp"
#include "windows.hpp"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using platform::HeadlessBackend;
using platform::MenuItem;
using platform::MenuSeparator;
using platform::WindowEvent;

// --- helpers -----------------------------------------------------------------------------------

TEST(Uuid, EveryDrawIsAVersionFourUuidInItsTextForm) {
  const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string text = uuid_to_hyphenated(new_uuid_v4());
    EXPECT_TRUE(std::regex_match(text, form)) << text;
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(Uuid, TextFormWritesEveryByteInOrder) {
  Uuid bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 17);
  EXPECT_EQ(uuid_to_hyphenated(bytes), "00112233-4455-6677-8899-aabbccddeeff");
}

TEST(PathText, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"/notes/plan.md", "/notes/plan.md"},
      {"/notes/\xC3\xA9t\xC3\xA9.md", "/notes/\xC3\xA9t\xC3\xA9.md"},
      {"/a/\xFF.md", "/a/" + fffd + ".md"},
      {"/a/\xE2\x82.md", "/a/" + fffd + ".md"},          // a cut three-byte sequence is one fault
      {"/a/\xC0\xAF", "/a/" + fffd + fffd},               // overlong forms are two faults
      {"/a/\xED\xA0\x80", "/a/" + fffd + fffd + fffd},    // surrogates are not Unicode
      {"/a/\xF0\x9F\x98", "/a/" + fffd},                  // cut at the end
      {"/a/\xF0\x9F\x98\x80", "/a/\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(path_to_text_lossy(c.in), c.out) << c.in;
}

TEST(PathText, FileNameIsTheLastComponentWhenThereIsOne) {
  const struct {
    std::string path;
    std::optional<std::string> name;
  } cases[] = {
      {"/notes/plan.md", "plan.md"}, {"plan.md", "plan.md"},    {"/notes/dir/", "dir"},
      {"/notes/dir/.", "dir"},       {"/notes/..", std::nullopt}, {"/", std::nullopt},
      {"//", std::nullopt},          {"", std::nullopt},        {".", std::nullopt},
      {"/a/\xFF.md", std::nullopt},  {"C:\\a.md", "C:\\a.md"},
  };
  for (const auto& c : cases) EXPECT_EQ(path_file_name(c.path), c.name) << c.path;
}

TEST(ViewerSize, StoredPairOrMonitorHeight) {
  const platform::Monitor tall{"", {3840, 2160}, 0, 0, 1.5};
  const struct {
    std::uint32_t width, height;
    std::optional<platform::Monitor> monitor;
    InnerSize expected;
  } cases[] = {
      {900, 800, tall, {900, 1440}},      // the defaults count as no stored size
      {900, 800, std::nullopt, {900, 800}},
      {900, 801, tall, {900, 801}},
      {200, 600, tall, {900, 1440}},
      {5000, 700, std::nullopt, {900, 800}},
      {201, 201, tall, {201, 201}},
      {4999, 4999, tall, {4999, 4999}},
      {0, 0, std::nullopt, {900, 800}},
      {900, 800, platform::Monitor{"", {1000, 1000}, 0, 0, 3.0}, {900, 1000.0 / 3.0}},  // not rounded
  };
  for (const auto& c : cases)
    EXPECT_EQ(viewer_inner_size(c.width, c.height, c.monitor), c.expected) << c.width << "x" << c.height;
}

TEST(Editor, TitleIsTheTextAfterTheLastSlash) {
  const struct {
    std::string path;
    std::string title;
  } cases[] = {
      {"notes/plan.md", "Tarnwick Editor - plan.md"},
      {"plan.md", "Tarnwick Editor - plan.md"},
      {"C:\\notes\\plan.md", "Tarnwick Editor - C:\\notes\\plan.md"},
      {"notes/", "Tarnwick Editor - "},
      {"", "Tarnwick Editor - "},
  };
  for (const auto& c : cases) EXPECT_EQ(editor_title(c.path), c.title) << c.path;
}

std::string hex_of(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// The script runs in a JavaScript engine, which reports the UTF-8 bytes of both globals.
TEST(Editor, InitScriptHandsThePageTheExactTexts) {
  const std::pair<std::string, std::string> cases[] = {
      {"/notes/plan.md", "markdown-file-L25vdGVzL3BsYW4ubWQ"},
      {"C:\\notes\\\"quoted\" 'single'.md", "back\\slash"},
      {"tab\there\nline\r\x01\x1f\x7f end", "nul\x00 inside"s},
      {"\xC3\xA9t\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80 \xE2\x80\xA8 \xE2\x80\xA9", "</script><!--"},
      {"", ""},
  };
  const auto dir = std::filesystem::temp_directory_path() / ("tarnwick-init-script-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (const auto& [path, preview] : cases) {
    const auto file = dir / "script.js";
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        << "const window = {};\n"
        << editor_init_script(path, preview) << "\n"
        << "const hex = (s) => Buffer.from(s, 'utf8').toString('hex');\n"
        << "process.stdout.write(hex(window.__INITIAL_FILE_PATH__) + ' ' + hex(window.__PREVIEW_WINDOW__));\n";
    FILE* pipe = ::popen(("node " + file.string() + " 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) output.append(buf, n);
    EXPECT_EQ(::pclose(pipe), 0) << output;
    EXPECT_EQ(output, hex_of(path) + " " + hex_of(preview)) << editor_init_script(path, preview);
  }
  std::filesystem::remove_all(dir);
}

TEST(Editor, InitScriptHasTheFixedShape) {
  EXPECT_EQ(editor_init_script("a\"b", "w"),
            R"(window.__INITIAL_FILE_PATH__ = "a\"b"; window.__PREVIEW_WINDOW__ = "w";)");
}

// --- windows on the headless backend -------------------------------------------------------

class WindowsTest : public testing::HostTest {
 protected:
  void configure(platform::AppBuilder& builder) override {
    builder.on_window_event(handle_window_event);
  }

  void SetUp() override {
    HostTest::SetUp();
    handle().on_menu_event(handle_menu_event);
  }

  std::unordered_map<std::string, std::string> open_windows() {
    auto locked = state_->open_windows->lock();
    return locked ? **locked : std::unordered_map<std::string, std::string>{};
  }

  std::optional<WindowSize> recorded_size(const std::string& label) {
    auto locked = state_->window_sizes->lock();
    if (!locked) return std::nullopt;
    auto it = (*locked)->find(label);
    if (it == (*locked)->end()) return std::nullopt;
    return it->second;
  }

  AppPreferences stored_prefs() { return get_preferences(handle()).value_or(AppPreferences{}); }

  void store_size(std::uint32_t width, std::uint32_t height) {
    AppPreferences prefs;
    prefs.window_width = width;
    prefs.window_height = height;
    ASSERT_TRUE(save_preferences(handle(), prefs).has_value());
  }

  // The texts of the Window submenu's per-window items, by id.
  std::map<std::string, std::string> window_items() {
    std::map<std::string, std::string> out;
    auto menu = backend_->menu();
    if (!menu) return out;
    for (const auto& entry : menu->submenus.at(1).entries)
      if (const auto* item = std::get_if<MenuItem>(&entry.value); item && item->id.starts_with("window-"))
        out[item->id] = item->text;
    return out;
  }

  void resize(const std::string& label, std::uint32_t width, std::uint32_t height) {
    WindowEvent event;
    event.kind = WindowEvent::Kind::Resized;
    event.size = {width, height};
    backend_->send_window_event(label, event);
  }

  std::string editor() {
    auto opened = run(open_editor_window(handle(), "notes/plan.md", "markdown-x"));
    EXPECT_TRUE(opened.has_value() && opened->has_value());
    for (const auto& label : backend_->labels())
      if (label.starts_with("editor-")) return label;
    ADD_FAILURE() << "no editor window";
    return {};
  }
};

TEST_F(WindowsTest, FileViewerIsHiddenLabelledByItsPathAndRecorded) {
  const struct {
    std::string path;
    std::string path_text;
    std::string title;
  } cases[] = {
      {"/notes/plan.md", "/notes/plan.md", "Tarnwick - plan.md"},
      {"/", "/", "Tarnwick"},
      {"/notes/..", "/notes/..", "Tarnwick"},
      {"/notes/\xFF.md", "/notes/\xEF\xBF\xBD.md", "Tarnwick"},
  };
  for (const auto& c : cases) {
    const int installs = backend_->menu_installs();
    auto label = open_document_window(handle(), c.path);
    ASSERT_TRUE(label.has_value()) << label.error();
    EXPECT_EQ(*label, "markdown-file-" + base64url_encode(c.path_text));
    auto record = backend_->window(*label);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->spec.page, "index.html");
    EXPECT_EQ(record->title, c.title);
    EXPECT_FALSE(record->visible);
    EXPECT_EQ(open_windows().at(c.path_text), *label);
    EXPECT_EQ(backend_->menu_installs(), installs + 1);
    EXPECT_EQ(window_items().at("window-" + *label), c.title);
  }
}

TEST_F(WindowsTest, LabelOfAWindowsPathMatchesItsBase64) {
  auto label = open_document_window(handle(), "C:\\a.md");
  ASSERT_TRUE(label.has_value());
  EXPECT_EQ(*label, "markdown-file-QzpcYS5tZA");
}

TEST_F(WindowsTest, ReopeningALiveViewerOnlyFocusesIt) {
  auto first = open_document_window(handle(), "/notes/plan.md");
  ASSERT_TRUE(first.has_value());
  const int installs = backend_->menu_installs();
  auto again = create_new_window_command(handle(), "/notes/plan.md");
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(backend_->labels().size(), 1u);
  auto record = backend_->window(*first);
  EXPECT_EQ(record->focus_requests, 1);
  EXPECT_EQ(record->show_requests, 0);
  EXPECT_FALSE(record->visible);
  EXPECT_EQ(backend_->menu_installs(), installs);

  // Another spelling of the same file is another path text, so another viewer.
  auto other = open_document_window(handle(), "/notes/../notes/plan.md");
  ASSERT_TRUE(other.has_value());
  EXPECT_NE(*other, *first);
  EXPECT_EQ(backend_->labels().size(), 2u);
}

TEST_F(WindowsTest, StaleEntryIsOverwrittenByANewViewer) {
  (**state_->open_windows->lock())["/notes/plan.md"] = "markdown-file-gone";
  auto label = open_document_window(handle(), "/notes/plan.md");
  ASSERT_TRUE(label.has_value());
  EXPECT_TRUE(backend_->window(*label));
  EXPECT_EQ(open_windows().at("/notes/plan.md"), *label);
}

TEST_F(WindowsTest, UntitledViewersAreVisibleAndUnrecorded) {
  const std::regex form("^markdown-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  auto a = create_new_window_command(handle(), std::nullopt);
  auto b = open_document_window(handle(), std::nullopt);
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_NE(*a, *b);
  for (const auto& label : {*a, *b}) {
    EXPECT_TRUE(std::regex_match(label, form)) << label;
    auto record = backend_->window(label);
    EXPECT_TRUE(record->visible);
    EXPECT_EQ(record->title, "Tarnwick");
  }
  EXPECT_TRUE(open_windows().empty());
}

TEST_F(WindowsTest, ViewerSizeComesFromTheStoredPreferences) {
  const struct {
    std::uint32_t width, height;
    bool monitor;
    double expect_w, expect_h;
  } cases[] = {
      {900, 800, true, 900, 1440}, {900, 801, true, 900, 801},   {200, 600, true, 900, 1440},
      {5000, 700, true, 900, 1440}, {201, 201, true, 201, 201}, {4999, 4999, false, 4999, 4999},
      {900, 800, false, 900, 800},
  };
  for (const auto& c : cases) {
    store_size(c.width, c.height);
    backend_->set_primary_monitor(c.monitor ? std::optional(platform::Monitor{"", {3840, 2160}, 0, 0, 1.5})
                                            : std::nullopt);
    auto label = open_document_window(handle(), std::nullopt);
    ASSERT_TRUE(label.has_value());
    auto record = backend_->window(*label);
    EXPECT_EQ(record->spec.width, c.expect_w) << c.width << "x" << c.height;
    EXPECT_EQ(record->spec.height, c.expect_h) << c.width << "x" << c.height;
  }
}

TEST_F(WindowsTest, MonitorQueryFailureGivesTheFallbackHeight) {
  backend_->set_monitor_error("no monitors");
  auto label = open_document_window(handle(), std::nullopt);
  ASSERT_TRUE(label.has_value());
  EXPECT_EQ(backend_->window(*label)->spec.height, 800);
}

TEST_F(WindowsTest, BuildFailureIsReportedAndLeavesNoTrace) {
  backend_->fail(HeadlessBackend::Op::CreateWindow, "no more windows");
  const int installs = backend_->menu_installs();
  EXPECT_EQ(create_new_window_command(handle(), "/notes/plan.md"),
            std::unexpected(std::string("Failed to create window: no more windows")));
  EXPECT_TRUE(open_windows().empty());
  EXPECT_EQ(backend_->menu_installs(), installs);
  auto editor = run(open_editor_window(handle(), "plan.md", "x"));
  ASSERT_TRUE(editor.has_value());
  EXPECT_EQ(*editor, std::unexpected(std::string("Failed to create editor window: no more windows")));
}

TEST_F(WindowsTest, BrokenOpenWindowsLockNeitherReusesNorRecords) {
  break_lock(*state_->open_windows);
  auto first = open_document_window(handle(), "/notes/plan.md");
  ASSERT_TRUE(first.has_value());
  // Without the record the second open cannot find the first viewer; its label is taken.
  EXPECT_FALSE(open_document_window(handle(), "/notes/plan.md").has_value());
  EXPECT_EQ(remove_window_from_tracking(handle(), *first),
            std::unexpected(std::string("Failed to lock open windows: poisoned lock: another task failed inside")));
}

TEST_F(WindowsTest, TrackingRemovalDropsEveryEntryOfTheLabel) {
  std::unordered_map<std::string, std::string> map = {{"/a", "L1"}, {"/b", "L1"}, {"/c", "L2"}};
  drop_label_entries(map, "L1");
  EXPECT_EQ(map, (std::unordered_map<std::string, std::string>{{"/c", "L2"}}));
  drop_label_entries(map, "nobody");
  EXPECT_EQ(map.size(), 1u);

  (**state_->open_windows->lock()) = {{"/a", "L1"}, {"/b", "L2"}};
  EXPECT_TRUE(remove_window_from_tracking(handle(), "unknown").has_value());
  EXPECT_EQ(open_windows().size(), 2u);
  EXPECT_TRUE(remove_window_from_tracking(handle(), "L2").has_value());
  EXPECT_EQ(open_windows(), (std::unordered_map<std::string, std::string>{{"/a", "L1"}}));
}

TEST_F(WindowsTest, EditorIsVisibleUnrecordedAndGetsItsGlobals) {
  const int installs = backend_->menu_installs();
  auto opened = run(open_editor_window(handle(), "notes/plan.md", "markdown-file-abc"));
  ASSERT_TRUE(opened.has_value() && opened->has_value());
  const auto labels = backend_->labels();
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_TRUE(std::regex_match(labels[0], std::regex("^editor-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")));
  auto record = backend_->window(labels[0]);
  EXPECT_EQ(record->spec.page, "editor.html");
  EXPECT_EQ(record->title, "Tarnwick Editor - plan.md");
  EXPECT_EQ(record->spec.width, 800);
  EXPECT_EQ(record->spec.height, 600);
  EXPECT_TRUE(record->visible);
  EXPECT_EQ(record->spec.init_scripts,
            std::vector<std::string>{R"(window.__INITIAL_FILE_PATH__ = "notes/plan.md"; window.__PREVIEW_WINDOW__ = "markdown-file-abc";)"});
  EXPECT_TRUE(open_windows().empty());
  EXPECT_EQ(backend_->menu_installs(), installs);
}

// --- the menu --------------------------------------------------------------------------------

TEST_F(WindowsTest, MenuHoldsTheFixedItemsAndEveryOpenWindow) {
  ASSERT_TRUE(create_menu(handle()).has_value());
  auto menu = backend_->menu();
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->submenus.size(), 3u);
  struct Row {
    std::string id, text;
    std::optional<std::string> accelerator;
  };
  auto rows = [](const platform::Submenu& sub) {
    std::vector<std::string> out;
    for (const auto& e : sub.entries) {
      if (std::holds_alternative<MenuSeparator>(e.value)) {
        out.push_back("---");
      } else if (const auto* item = std::get_if<MenuItem>(&e.value)) {
        EXPECT_TRUE(item->enabled);
        out.push_back(item->id + "|" + item->text + "|" + item->accelerator.value_or(""));
      }
    }
    return out;
  };
  EXPECT_EQ(menu->submenus[0].text, "File");
  EXPECT_EQ(rows(menu->submenus[0]),
            (std::vector<std::string>{"new-window|New Window|CmdOrCtrl+N", "open|Open|CmdOrCtrl+O", "---",
                                      "close|Close Window|CmdOrCtrl+W", "quit|Quit|CmdOrCtrl+Q"}));
  EXPECT_EQ(menu->submenus[1].text, "Window");
  EXPECT_EQ(rows(menu->submenus[1]), (std::vector<std::string>{"new-window|New Window|CmdOrCtrl+N", "---"}));
  EXPECT_EQ(menu->submenus[2].text, "Help");
  EXPECT_EQ(rows(menu->submenus[2]), (std::vector<std::string>{"about|About Tarnwick|"}));
  for (const auto& sub : menu->submenus) EXPECT_TRUE(sub.enabled);

  auto viewer = open_document_window(handle(), "/notes/plan.md");
  const std::string ed = editor();
  // The editor is listed from the next rebuild only, the viewer at once.
  EXPECT_EQ(window_items(), (std::map<std::string, std::string>{{"window-" + *viewer, "Tarnwick - plan.md"}}));
  auto untitled = open_document_window(handle(), std::nullopt);
  EXPECT_EQ(window_items(), (std::map<std::string, std::string>{{"window-" + *viewer, "Tarnwick - plan.md"},
                                                                {"window-" + ed, "Tarnwick Editor - plan.md"},
                                                                {"window-" + *untitled, "Tarnwick"}}));

  // Built during the close request, the menu still lists the closing window.
  backend_->user_close(ed);
  EXPECT_TRUE(window_items().contains("window-" + ed));
  backend_->user_close(*untitled);
  EXPECT_FALSE(window_items().contains("window-" + ed));

  backend_->fail(HeadlessBackend::Op::Title, "title gone");
  ASSERT_TRUE(create_menu(handle()).has_value());
  EXPECT_EQ(window_items(), (std::map<std::string, std::string>{{"window-" + *viewer, "Untitled"}}));
}

TEST_F(WindowsTest, MenuInstallFailureIsReportedAndKeepsTheOldMenu) {
  ASSERT_TRUE(create_menu(handle()).has_value());
  backend_->fail(HeadlessBackend::Op::SetMenu, "menu refused");
  EXPECT_EQ(create_menu(handle()), std::unexpected(std::string("menu refused")));
  EXPECT_TRUE(backend_->menu());
  // Opening a window still works when the rebuild fails.
  EXPECT_TRUE(open_document_window(handle(), "/notes/plan.md").has_value());
}

TEST_F(WindowsTest, NewWindowAndOpenBothOpenAnUntitledViewerWithoutADialog) {
  for (const std::string id : {"new-window", "open"}) {
    const auto before = backend_->labels().size();
    backend_->choose_menu_item(id);
    const auto labels = backend_->labels();
    EXPECT_EQ(labels.size(), before + 1) << id;
  }
  for (const auto& label : backend_->labels()) EXPECT_TRUE(label.starts_with("markdown-")) << label;
  EXPECT_TRUE(backend_->headless_dialog().requests().empty());
  EXPECT_TRUE(open_windows().empty());
}

TEST_F(WindowsTest, CloseAndUnknownChoicesDoNothing) {
  auto label = open_document_window(handle(), std::nullopt);
  const int installs = backend_->menu_installs();
  for (const std::string id : {"close", "window-", "window-nobody", "New-Window", "about-tarnwick", ""})
    backend_->choose_menu_item(id);
  EXPECT_EQ(backend_->labels(), std::vector<std::string>{*label});
  EXPECT_TRUE(backend_->window(*label)->scripts.empty());
  EXPECT_EQ(backend_->menu_installs(), installs);
  EXPECT_FALSE(backend_->exit_requested());
}

TEST_F(WindowsTest, AboutRunsItsScriptInOneWindowOnly) {
  backend_->choose_menu_item("about");  // nothing open: nothing happens
  auto a = open_document_window(handle(), std::nullopt);
  auto b = open_document_window(handle(), "/notes/plan.md");
  backend_->choose_menu_item("about");
  std::vector<std::string> scripts;
  for (const auto& label : {*a, *b}) {
    const auto record = backend_->window(label);
    ASSERT_TRUE(record);
    scripts.insert(scripts.end(), record->scripts.begin(), record->scripts.end());
  }
  EXPECT_EQ(scripts, std::vector<std::string>{"alert('Tarnwick v1.4.2\\nA fast Markdown viewer and editor')"});
  backend_->fail(HeadlessBackend::Op::EvalScript, "page gone");
  backend_->choose_menu_item("about");  // the failure is dropped
}

TEST_F(WindowsTest, WindowItemFocusesThenShows) {
  auto label = open_document_window(handle(), "/notes/plan.md");
  backend_->choose_menu_item("window-" + *label);
  auto record = backend_->window(*label);
  EXPECT_EQ(record->focus_requests, 1);
  EXPECT_EQ(record->show_requests, 1);
  EXPECT_TRUE(record->visible);
  // A failed focus does not keep the show from being asked.
  backend_->fail(HeadlessBackend::Op::Focus, "no focus");
  backend_->choose_menu_item("window-" + *label);
  EXPECT_EQ(backend_->window(*label)->show_requests, 2);
}

TEST_F(WindowsTest, QuitEndsTheLoopWithZero) {
  backend_->choose_menu_item("quit");
  EXPECT_EQ(backend_->exit_requested(), 0);
}

// --- resizes and close requests --------------------------------------------------------------

TEST_F(WindowsTest, ResizeRecordsLogicalSizeAndSavesItLater) {
  const struct {
    std::optional<double> scale;
    std::uint32_t w, h;
    WindowSize logical;
  } cases[] = {
      {2.0, 1001, 801, {501, 401}},
      {1.5, 1000, 3, {667, 2}},
      {std::nullopt, 1001, 801, {1001, 801}},
      {2.0, 0, 0, {0, 0}},
      {0.5, 4294967295u, 1, {4294967295u, 2}},
  };
  auto label = open_document_window(handle(), std::nullopt);
  for (const auto& c : cases) {
    backend_->set_primary_monitor(c.scale ? std::optional(platform::Monitor{"", {1920, 1080}, 0, 0, *c.scale})
                                          : std::nullopt);
    resize(*label, c.w, c.h);
    EXPECT_EQ(recorded_size(*label), c.logical) << c.w << "x" << c.h;
    EXPECT_TRUE(eventually([&] {
      const auto p = stored_prefs();
      return p.window_width == c.logical.width && p.window_height == c.logical.height;
    })) << c.w << "x" << c.h;
  }
  // A zero size once saved counts as no stored size for the next viewer.
  backend_->set_primary_monitor(std::nullopt);
  resize(*label, 0, 0);
  ASSERT_TRUE(eventually([&] { return stored_prefs().window_width == 0; }));
  auto next = open_document_window(handle(), std::nullopt);
  EXPECT_EQ(backend_->window(*next)->spec.width, 900);
  EXPECT_EQ(backend_->window(*next)->spec.height, 800);
}

TEST_F(WindowsTest, DelayedSaveKeepsTheOtherPreferences) {
  AppPreferences prefs;
  prefs.theme = "drac";
  prefs.font_size = 15;
  prefs.word_wrap = true;
  ASSERT_TRUE(save_preferences(handle(), prefs).has_value());
  auto label = open_document_window(handle(), std::nullopt);
  resize(*label, 1200, 700);
  ASSERT_TRUE(eventually([&] { return stored_prefs().window_width == 1200; }));
  prefs.window_width = 1200;
  prefs.window_height = 700;
  EXPECT_EQ(stored_prefs(), prefs);
}

TEST_F(WindowsTest, BurstOfResizesIsSavedOnceWithTheLastSize) {
  auto label = open_document_window(handle(), std::nullopt);
  auto last = std::chrono::steady_clock::now();
  bool regular = true;  // every gap well inside the delay, so no save may run in between
  bool changed_early = false;
  for (std::uint32_t i = 0; i < 10; ++i) {
    resize(*label, 1000 + i, 700 + i);
    const auto now = std::chrono::steady_clock::now();
    if (i > 0 && now - last > 350ms) regular = false;
    last = now;
    // Sample the store while the burst goes on.
    for (int k = 0; k < 10; ++k) {
      std::this_thread::sleep_for(10ms);
      if (stored_prefs().window_width != 900) changed_early = true;
    }
  }
  ASSERT_TRUE(eventually([&] { return stored_prefs().window_width != 900; }));
  const auto saved_at = std::chrono::steady_clock::now();
  EXPECT_EQ(stored_prefs().window_width, 1009u);
  EXPECT_EQ(stored_prefs().window_height, 709u);
  if (regular) {
    EXPECT_FALSE(changed_early);
    EXPECT_GE(saved_at - last, 440ms);
  }
}

TEST_F(WindowsTest, EditorResizeSetsTheNextViewerSize) {
  const std::string ed = editor();
  resize(ed, 1300, 900);
  ASSERT_TRUE(eventually([&] { return stored_prefs().window_width == 1300; }));
  auto viewer = open_document_window(handle(), "/notes/plan.md");
  EXPECT_EQ(backend_->window(*viewer)->spec.width, 1300);
  EXPECT_EQ(backend_->window(*viewer)->spec.height, 900);
}

TEST_F(WindowsTest, BrokenSizeLockStillStartsASaveThatSavesNothing) {
  auto label = open_document_window(handle(), std::nullopt);
  break_lock(*state_->window_sizes);
  resize(*label, 1200, 700);
  {
    auto pending = state_->pending_size_saves->lock();
    ASSERT_TRUE(pending.has_value());
    ASSERT_TRUE((*pending)->contains(*label));
  }
  ASSERT_TRUE(eventually([&] { return (**state_->pending_size_saves->lock()).at(*label).is_finished(); }));
  EXPECT_EQ(stored_prefs().window_width, 900u);
}

TEST_F(WindowsTest, BrokenPendingLockRecordsTheSizeButStartsNoSave) {
  auto label = open_document_window(handle(), std::nullopt);
  break_lock(*state_->pending_size_saves);
  resize(*label, 1200, 700);
  EXPECT_EQ(recorded_size(*label), (WindowSize{1200, 700}));
  EXPECT_EQ(handle().runtime().live_tasks(), 0u);
}

TEST_F(WindowsTest, CloseRequestReleasesWatchesRecordAndRebuildsTheMenu) {
  const std::string path = write_file("plan.md", "# plan");
  auto label = open_document_window(handle(), path);
  ASSERT_TRUE(label.has_value());
  auto other = open_document_window(handle(), std::nullopt);
  ASSERT_TRUE(start_file_watcher(handle(), path, *label).has_value());
  ASSERT_TRUE(start_file_watcher(handle(), path, *other).has_value());
  const int installs = backend_->menu_installs();

  backend_->user_close(*label);
  EXPECT_FALSE(backend_->window(*label));
  EXPECT_TRUE(open_windows().empty());
  EXPECT_EQ(backend_->menu_installs(), installs + 1);
  EXPECT_EQ((**watchers_->subscribers->lock()).at(path), std::vector<std::string>{*other});

  // Choosing the item of the closed window does nothing.
  backend_->choose_menu_item("window-" + *label);
  EXPECT_EQ(backend_->labels(), std::vector<std::string>{*other});

  backend_->user_close(*other);
  EXPECT_TRUE((**watchers_->watchers->lock()).empty());
}

}  // namespace
}  // namespace tarnwick
