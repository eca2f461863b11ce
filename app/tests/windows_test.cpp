// Viewer and editor windows: their sizes, titles and scripts, and opening them on the headless
// backend.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "base64url.hpp"
#include "windows_fixture.hpp"

namespace tarnwick {
namespace {

using namespace std::string_literals;
using platform::HeadlessBackend;
using testing::WindowsTest;

TEST(ViewerSize, StoredPairOrMonitorHeight) {
  const platform::Monitor tall{"", {3840, 2160}, 0, 0, 1.5};
  // A stored pair is used unless it equals the 900 by 800 default or is out of range: widths 200
  // and 5000 are rejected, while 201 and 4999 are kept. Otherwise the width is 900 and the height
  // is the monitor's physical height divided by its scale, as 2160/1.5 = 1440 shows, or 800 when
  // there is no monitor.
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

// Only '/' counts as a separator: a backslash path stays whole, and a trailing slash or an empty
// path leaves nothing after the prefix.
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

// Two lower-case hex digits per byte, high nibble first, which is the same text Node's Buffer hex
// gives, so both sides compare as strings.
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
  // The cases cover quotes and backslashes, control bytes, an embedded NUL that the s literal
  // keeps in the string, multibyte UTF-8 sequences, a tag that closes a script, and empty texts.
  const std::pair<std::string, std::string> cases[] = {
      {"/notes/plan.md", "markdown-file-L25vdGVzL3BsYW4ubWQ"},
      {"C:\\notes\\\"quoted\" 'single'.md", "back\\slash"},
      {"tab\there\nline\r\x01\x1f\x7f end", "nul\x00 inside"s},
      {"\xC3\xA9t\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80 \xE2\x80\xA8 \xE2\x80\xA9", "</script><!--"},
      {"", ""},
  };
  // The process id keeps separate test processes from writing the same script file.
  const auto dir = std::filesystem::temp_directory_path() / ("tarnwick-init-script-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (const auto& [path, preview] : cases) {
    const auto file = dir / "script.js";
    // The generated script assigns to window, so an empty object by that name is declared first to
    // let Node run it outside a browser.
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        << "const window = {};\n"
        << editor_init_script(path, preview) << "\n"
        << "const hex = (s) => Buffer.from(s, 'utf8').toString('hex');\n"
        << "process.stdout.write(hex(window.__INITIAL_FILE_PATH__) + ' ' + hex(window.__PREVIEW_WINDOW__));\n";
    // stderr is merged into the output so that a syntax error appears in the failure message; a
    // non-zero status from pclose fails the case.
    FILE* pipe = ::popen(("node " + file.string() + " 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) output.append(buf, n);
    EXPECT_EQ(::pclose(pipe), 0) << output;
    // Comparing hex makes a NUL or a control byte that differs show up plainly in the failure
    // message.
    EXPECT_EQ(output, hex_of(path) + " " + hex_of(preview)) << editor_init_script(path, preview);
  }
  std::filesystem::remove_all(dir);
}

TEST(Editor, InitScriptHasTheFixedShape) {
  // Two assignments on one line, each value in double quotes with an inner double quote escaped by
  // a backslash.
  EXPECT_EQ(editor_init_script("a\"b", "w"),
            R"(window.__INITIAL_FILE_PATH__ = "a\"b"; window.__PREVIEW_WINDOW__ = "w";)");
}

// --- windows on the headless backend -------------------------------------------------------

TEST_F(WindowsTest, FileViewerIsHiddenLabelledByItsPathAndRecorded) {
  // A path that is not valid UTF-8 is turned into text with the bad byte replaced, and that text
  // is both the open_windows key and the label source. The title falls back to 'Tarnwick' for the
  // root, for a name of '..' and for a file name that was not valid UTF-8.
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
    // The label encodes the converted path text, not the raw bytes.
    EXPECT_EQ(*label, "markdown-file-" + base64url_encode(c.path_text));
    auto record = backend_->window(*label);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->spec.page, "index.html");
    EXPECT_EQ(record->title, c.title);
    EXPECT_FALSE(record->visible);
    EXPECT_EQ(open_windows().at(c.path_text), *label);
    // Each new file viewer reinstalls the menu once, and its Window item shows the window title.
    EXPECT_EQ(backend_->menu_installs(), installs + 1);
    EXPECT_EQ(window_items().at("window-" + *label), c.title);
  }
}

TEST_F(WindowsTest, LabelOfAWindowsPathMatchesItsBase64) {
  // A backslash path is not split or changed before it is encoded.
  auto label = open_document_window(handle(), "C:\\a.md");
  ASSERT_TRUE(label.has_value());
  EXPECT_EQ(*label, "markdown-file-QzpcYS5tZA");
}

// A second open of a live path returns the existing label and requests focus once. It sends no
// show request, so the viewer stays hidden, and the menu is not reinstalled.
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

// Each untitled open gets its own UUID label and is visible, titled 'Tarnwick' and not recorded,
// through either entry point.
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

// The same size rules as viewer_inner_size, read here from the stored preferences. The 3840 by
// 2160 monitor at scale 1.5 gives a height of 1440 wherever the stored pair is not used.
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
    // Each case overwrites the stored pair and sets the monitor before it opens its viewer.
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
  // A failed monitor query is treated like no monitor, so the height is 800.
  backend_->set_monitor_error("no monitors");
  auto label = open_document_window(handle(), std::nullopt);
  ASSERT_TRUE(label.has_value());
  EXPECT_EQ(backend_->window(*label)->spec.height, 800);
}

TEST_F(WindowsTest, BuildFailureIsReportedAndLeavesNoTrace) {
  // A failed build returns the prefixed error, records nothing and does not reinstall the menu;
  // the editor reports the same cause under its own prefix.
  backend_->fail(HeadlessBackend::Op::CreateWindow, "no more windows");
  const int installs = backend_->menu_installs();
  EXPECT_EQ(create_new_window_command(handle(), "/notes/plan.md"),
            std::unexpected(std::string("Failed to create window: no more windows")));
  EXPECT_TRUE(open_windows().empty());
  EXPECT_EQ(backend_->menu_installs(), installs);
  // run does complete; the failure is carried in the inner result.
  auto editor = run(open_editor_window(handle(), "plan.md", "x"));
  ASSERT_TRUE(editor.has_value());
  EXPECT_EQ(*editor, std::unexpected(std::string("Failed to create editor window: no more windows")));
}

TEST_F(WindowsTest, BrokenOpenWindowsLockNeitherReusesNorRecords) {
  // With open_windows unusable the first open still builds its window but records nothing, and
  // removal from tracking then returns the lock error text.
  break_lock(*state_->open_windows);
  auto first = open_document_window(handle(), "/notes/plan.md");
  ASSERT_TRUE(first.has_value());
  // Without the record the second open cannot find the first viewer; its label is taken.
  EXPECT_FALSE(open_document_window(handle(), "/notes/plan.md").has_value());
  EXPECT_EQ(remove_window_from_tracking(handle(), *first),
            std::unexpected(std::string("Failed to lock open windows: poisoned lock: another task failed inside")));
}

TEST_F(WindowsTest, TrackingRemovalDropsEveryEntryOfTheLabel) {
  // Every entry whose value is the label goes, whatever its key; an unknown label leaves the map
  // unchanged.
  std::unordered_map<std::string, std::string> map = {{"/a", "L1"}, {"/b", "L1"}, {"/c", "L2"}};
  drop_label_entries(map, "L1");
  EXPECT_EQ(map, (std::unordered_map<std::string, std::string>{{"/c", "L2"}}));
  drop_label_entries(map, "nobody");
  EXPECT_EQ(map.size(), 1u);

  (**state_->open_windows->lock()) = {{"/a", "L1"}, {"/b", "L2"}};
  // Removing an unknown label still succeeds and leaves both entries in place.
  EXPECT_TRUE(remove_window_from_tracking(handle(), "unknown").has_value());
  EXPECT_EQ(open_windows().size(), 2u);
  EXPECT_TRUE(remove_window_from_tracking(handle(), "L2").has_value());
  EXPECT_EQ(open_windows(), (std::unordered_map<std::string, std::string>{{"/a", "L1"}}));
}

TEST_F(WindowsTest, EditorIsVisibleUnrecordedAndGetsItsGlobals) {
  // The editor gets an 'editor-' UUID label, the editor page, a size of 800 by 600, the title from
  // editor_title and one init script. It is visible, is not entered in open_windows and does not
  // reinstall the menu.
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

}  // namespace
}  // namespace tarnwick
