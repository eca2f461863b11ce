/*
 * Tests the preferences commands against a running host application whose store lives in a file
 * under the data folder. The `Preferences` fixture can place a store file and restart the
 * application, because the store is read at first open. It can also read the file back byte for
 * byte and set or remove the primary monitor's scale. The tests cover the first-run default,
 * records that fail to decode, unknown keys, restarts, window sizes converted by the monitor
 * scale, a failed write, and an application built without the store plugin.
 */
#include "preferences.hpp"

#include <sstream>

#include "host_fixture.hpp"

namespace tarnwick {
namespace {

using testing::HostTest;
namespace fs = std::filesystem;

class Preferences : public HostTest {
 protected:
  fs::path store_file() const { return data_dir() / ".tarnwick.dat"; }

  // Puts a store file in place and restarts the application, which reads it at first open.
  void with_store_file(const std::string& text) {
    // Stopping first makes the next start open the new file instead of keeping the store it
    // already read.
    stop_app();
    fs::create_directories(data_dir());
    // Truncating in binary mode makes the file hold exactly `text`, replacing any earlier store.
    std::ofstream(store_file(), std::ios::binary | std::ios::trunc) << text;
    start_app();
  }

  std::string store_text() const {
    std::ifstream in(store_file(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // A failed read is recorded as a test failure, and the default is returned so that the caller's
  // comparisons still run.
  AppPreferences read() {
    auto p = get_preferences(handle());
    EXPECT_TRUE(p.has_value()) << p.error();
    return p.value_or(AppPreferences{});
  }

  // `nullopt` removes the primary monitor; otherwise only the scale factor of the 3840x2160
  // monitor matters to the tests.
  void set_scale(std::optional<double> scale) {
    if (!scale) {
      backend_->set_primary_monitor(std::nullopt);
      return;
    }
    platform::Monitor monitor;
    monitor.name = "primary";
    monitor.size = {3840, 2160};
    monitor.scale_factor = *scale;
    backend_->set_primary_monitor(monitor);
  }
};

TEST_F(Preferences, FirstRunGivesTheDefaultAndWritesNothing) {
  EXPECT_EQ(read(), AppPreferences{});
  EXPECT_EQ(encode_app_preferences(read()),
            R"({"theme":"system","window_width":900,"window_height":800,"font_size":null,"word_wrap":null,)"
            R"("show_line_numbers":null})");
  // Reading the default alone must not create the store file.
  EXPECT_FALSE(fs::exists(store_file()));
}

TEST_F(Preferences, AStoredRecordThatDoesNotDecodeGivesTheWholeDefault) {
  // Each text fails for its own reason: a missing height, a float width, a negative width, a font
  // size above the u16 range, a non-object record, text that is not JSON, and a top-level array.
  const char* stored[] = {
      R"({"preferences":{"theme":"dark","window_width":1000}})",
      R"({"preferences":{"theme":"dark","window_width":900.0,"window_height":700}})",
      R"({"preferences":{"theme":"dark","window_width":-1,"window_height":700}})",
      R"({"preferences":{"theme":"dark","window_width":1,"window_height":2,"font_size":70000}})",
      R"({"preferences":"dark"})",
      R"(not json at all)",
      R"([1,2,3])",
  };
  for (const char* text : stored) {
    with_store_file(text);
    EXPECT_EQ(read(), AppPreferences{}) << text;
    // The file is compared byte for byte, so even its formatting must stay as written.
    EXPECT_EQ(store_text(), text) << "a failed decode leaves the file alone";
  }
}

TEST_F(Preferences, ExtraKeysAreAcceptedThenDroppedAndOtherStoreKeysKept) {
  with_store_file(
      R"({"other":{"z":1,"a":[true]},"preferences":{"theme":"drac","window_width":1000,"window_height":700,)"
      R"("font_size":null,"newer_page_key":{"x":1}}})");
  AppPreferences p = read();
  // Field order is theme, width, height, font size, word wrap, line numbers; the unknown
  // `newer_page_key` was accepted on read.
  EXPECT_EQ(p, (AppPreferences{"drac", 1000, 700, {}, {}, {}}));
  p.word_wrap = true;
  ASSERT_TRUE(save_preferences(handle(), p).has_value());
  // The save writes the whole store with a two-space indent and keys sorted at every level ("a"
  // before "z" inside `other`), keeps `other`, drops `newer_page_key` and writes every preference
  // key, unset ones as null.
  EXPECT_EQ(store_text(),
            "{\n"
            "  \"other\": {\n"
            "    \"a\": [\n"
            "      true\n"
            "    ],\n"
            "    \"z\": 1\n"
            "  },\n"
            "  \"preferences\": {\n"
            "    \"font_size\": null,\n"
            "    \"show_line_numbers\": null,\n"
            "    \"theme\": \"drac\",\n"
            "    \"window_height\": 700,\n"
            "    \"window_width\": 1000,\n"
            "    \"word_wrap\": true\n"
            "  }\n"
            "}");
}

TEST_F(Preferences, SavedRecordIsReadBackAfterARestart) {
  // A theme outside the usual names is stored and read back unchanged.
  const AppPreferences p{"not-a-theme", 1234, 567, 14, false, true};
  ASSERT_TRUE(save_preferences(handle(), p).has_value());
  EXPECT_EQ(read(), p);
  // Restarting forces the record to come from the file instead of from what the running
  // application holds.
  start_app();
  EXPECT_EQ(read(), p);
}

TEST_F(Preferences, WindowSizeIsScaledByThePrimaryMonitor) {
  struct Case {
    std::optional<double> scale;
    std::uint32_t width, height;
    std::uint32_t logical_width, logical_height;
  };
  // Each case divides the physical size by the scale and rounds: 1920/1.5 = 1280, 1920/1.25 =
  // 1536, 1001/2 = 500.5 → 501; no monitor keeps the size as given; 4294967295/0.5 clamps to the
  // u32 maximum, and 0 stays 0.
  const Case cases[] = {
      {1.5, 1920, 1080, 1280, 720},
      {1.25, 1920, 1080, 1536, 864},
      {2.0, 1001, 1001, 501, 501},
      {std::nullopt, 1920, 1080, 1920, 1080},
      {0.5, 4294967295u, 0, 4294967295u, 0},
  };
  // The saved theme, font size and word wrap must survive every window-size save below, which
  // changes only width and height.
  ASSERT_TRUE(save_preferences(handle(), {"dark", 1, 1, 12, true, {}}).has_value());
  for (const auto& c : cases) {
    set_scale(c.scale);
    ASSERT_TRUE(save_window_size(handle(), c.width, c.height).has_value());
    EXPECT_EQ(read(), (AppPreferences{"dark", c.logical_width, c.logical_height, 12, true, {}}))
        << c.width << "x" << c.height;
  }
}

TEST_F(Preferences, WindowSizeStartsFromTheDefaultWhenNothingIsStored) {
  set_scale(1.0);
  ASSERT_TRUE(save_window_size(handle(), 640, 480).has_value());
  // With no record stored, the fields other than the size come from the default.
  EXPECT_EQ(read(), (AppPreferences{"system", 640, 480, {}, {}, {}}));
}

TEST(PhysicalToLogical, RoundsHalvesAwayFromZeroAndClamps) {
  // 1001/2.0 = 500.5 rounds up to 501, 1000/3.0 = 333.3 gives 333, and 5/0.0 is infinite and
  // clamps to the largest u32.
  EXPECT_EQ(physical_to_logical(1001, 2.0), 501u);
  EXPECT_EQ(physical_to_logical(1000, 3.0), 333u);
  EXPECT_EQ(physical_to_logical(5, 0.0), 4294967295u);
  EXPECT_EQ(physical_to_logical(0, 0.0), 0u);  // 0/0 is no size at all
  EXPECT_EQ(physical_to_logical(7, std::nullopt), 7u);
}

TEST_F(Preferences, AFailedWriteIsReportedAndTheRecordKept) {
  // The data folder's place is taken by a plain file, so nothing can be written there.
  stop_app();
  // Only the parent is created, so that a plain file can take the data folder's own path.
  fs::create_directories(data_dir().parent_path());
  std::ofstream(data_dir()) << "in the way";
  start_app();
  const AppPreferences p{"dark", 1, 2, {}, {}, {}};
  auto saved = save_preferences(handle(), p);
  ASSERT_FALSE(saved.has_value());
  EXPECT_TRUE(saved.error().starts_with("Failed to save preferences: ")) << saved.error();
  // After the failed write, `get_preferences` still gives the record that was passed to the save.
  EXPECT_EQ(read(), p);
}

TEST(PreferencesWithoutAStore, EveryCommandReportsTheStore) {
  // The application is built without registering the store plugin, so all three commands must fail
  // with the same store message.
  platform::AppBuilder builder(std::make_shared<platform::HeadlessBackend>());
  platform::AppContext context;
  context.identifier = "tarnwick.test";
  auto app = builder.build(std::move(context));
  ASSERT_TRUE(app.has_value()) << app.error();
  const std::string expected = "Failed to access store: the store plugin is not registered";
  EXPECT_EQ(get_preferences(app->handle()).error(), expected);
  EXPECT_EQ(save_preferences(app->handle(), AppPreferences{}).error(), expected);
  EXPECT_EQ(save_window_size(app->handle(), 800, 600).error(), expected);
}

}  // namespace
}  // namespace tarnwick
