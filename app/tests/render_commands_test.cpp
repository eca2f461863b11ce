/*
 * Tests `render_file_to_html` and its render cache, plus two text commands. Cache entries are
 * keyed by path text, theme, file size and modification time, so an unchanged file is answered
 * without reading it. The `RenderFileToHtml` fixture can rewrite a file while keeping its key, and
 * it can inspect the cache through its lock. The tests cover cache hits, new keys, keeping the 50
 * most recently used entries, invalidation by exact path text, uncached errors, the size limit,
 * choosing a renderer by extension and a broken lock. `format_json_pretty` and `get_syntax_css`
 * are tested on their own.
 */
#include "render_commands.hpp"
#include "render_cache.hpp"

#include <sys/stat.h>

#include "host_fixture.hpp"

namespace tarnwick {
namespace {

using testing::HostTest;
namespace fs = std::filesystem;

class RenderFileToHtml : public HostTest {
 protected:
  CommandResult render(const std::string& path, const std::string& theme = "light") {
    // `run` waits for the command's task; when the task itself fails, the failure is recorded and
    // turned into an error result.
    auto r = run(render_file_to_html(handle(), path, theme));
    EXPECT_TRUE(r.has_value()) << r.error().text();
    return r.value_or(CommandResult(std::unexpected(std::string("task failed"))));
  }

  // Rewrites the file with content of the same size and puts its modification time back, so
  // the cache key stays the same: only a read of the file could see the new text.
  void rewrite_keeping_key(const std::string& path, const std::string& content) {
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    // The size must already match, because the size is part of the cache key.
    ASSERT_EQ(static_cast<std::size_t>(before.st_size), content.size());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    // Both the access time and the modification time are put back, so that the file's time still
    // matches the cached key.
    struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }

  std::size_t cached_entries() {
    // The lock can fail (see the broken-lock test), and then the cache counts as empty.
    auto cache = state_->render_cache->lock();
    return cache ? (*cache)->size() : 0;
  }

  std::vector<RenderCacheKey> cached_keys() {
    auto cache = state_->render_cache->lock();
    return cache ? (*cache)->keys() : std::vector<RenderCacheKey>{};
  }
};

// Plain text is wrapped in these two fixed strings around its escaped content.
const std::string kPlainOpen = R"(<div class="markdown-body"><pre class="plain-text">)";
const std::string kPlainClose = "</pre></div>";

TEST_F(RenderFileToHtml, AnswersAnUnchangedFileFromTheCache) {
  auto path = write_file("a.txt", "first");
  EXPECT_EQ(render(path), kPlainOpen + "first" + kPlainClose);
  rewrite_keeping_key(path, "other");
  // The key is unchanged, so the cached "first" is returned although the file now holds "other".
  EXPECT_EQ(render(path), kPlainOpen + "first" + kPlainClose);  // not read again
  EXPECT_EQ(cached_entries(), 1u);
}

TEST_F(RenderFileToHtml, EachThemeIsItsOwnEntry) {
  auto path = write_file("a.txt", "first");
  EXPECT_EQ(render(path, "light"), kPlainOpen + "first" + kPlainClose);
  rewrite_keeping_key(path, "other");
  // "dark" has no entry yet, so the file is read again and the new text is shown.
  EXPECT_EQ(render(path, "dark"), kPlainOpen + "other" + kPlainClose);
  EXPECT_EQ(cached_entries(), 2u);
}

TEST_F(RenderFileToHtml, AChangedSizeOrTimeIsANewKey) {
  auto path = write_file("a.txt", "first");
  render(path);
  // "second!" is 7 bytes against 5 for "first", so the size alone makes a new key.
  write_file("a.txt", "second!");
  EXPECT_EQ(render(path), kPlainOpen + "second!" + kPlainClose);
  EXPECT_EQ(cached_entries(), 2u);  // the old entry stays until evicted or invalidated
}

// Two saves of the same size within one second: the second is read, and both keys still hold
// the time in whole seconds.
TEST_F(RenderFileToHtml, SavesWithinOneSecondAreTwoKeys) {
  auto path = write_file("a.txt", "first");
  auto set_modified = [&](long nanos) {
    // Both writes share the same whole second and differ only in the nanoseconds.
    struct timespec times[2] = {{1700000000, 0}, {1700000000, nanos}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  set_modified(100000000);
  EXPECT_EQ(render(path), kPlainOpen + "first" + kPlainClose);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << "other";
  set_modified(600000000);
  // The second render reads the new text although path, theme, size and `modified_secs` all match
  // the first key.
  EXPECT_EQ(render(path), kPlainOpen + "other" + kPlainClose);
  const auto keys = cached_keys();
  ASSERT_EQ(keys.size(), 2u);
  for (const auto& key : keys) EXPECT_EQ(key.modified_secs, 1700000000u);
}

TEST_F(RenderFileToHtml, KeepsTheFiftyMostRecentlyUsed) {
  auto path = write_file("a.txt", "x");
  // 50 distinct themes fill the cache to its limit, with t0 the oldest.
  for (int i = 0; i < 50; ++i) render(path, "t" + std::to_string(i));
  EXPECT_EQ(cached_entries(), 50u);
  render(path, "t0");  // a hit protects t0; t1 is now the least recently used
  render(path, "t50");
  EXPECT_EQ(cached_entries(), 50u);
  auto keys = cached_keys();
  auto has_theme = [&](const std::string& t) {
    return std::any_of(keys.begin(), keys.end(), [&](const RenderCacheKey& k) { return k.theme == t; });
  };
  EXPECT_TRUE(has_theme("t0"));
  EXPECT_FALSE(has_theme("t1"));
  EXPECT_TRUE(has_theme("t2"));
  EXPECT_TRUE(has_theme("t50"));
}

TEST_F(RenderFileToHtml, InvalidationDropsOneExactPathText) {
  auto path = write_file("a.txt", "first");
  // The "./" spelling names the same file with a different path text, so it gets its own entries.
  auto other_spelling = (files() / "." / "a.txt").string();
  auto other_file = write_file("b.txt", "b");
  render(path, "light");
  render(path, "dark");
  render(other_spelling, "light");
  render(other_file, "light");
  EXPECT_EQ(cached_entries(), 4u);

  // Only the two entries whose path text equals `path` (light and dark) are removed; the other
  // spelling and b.txt stay.
  invalidate_render_cache(handle(), path);
  auto keys = cached_keys();
  ASSERT_EQ(keys.size(), 2u);
  for (const auto& k : keys) EXPECT_NE(k.path, path);

  rewrite_keeping_key(path, "fresh");
  EXPECT_EQ(render(path), kPlainOpen + "fresh" + kPlainClose);
  // The other spelling still answers "first" from its cached entry, since the rewrite kept its
  // key.
  EXPECT_EQ(render(other_spelling), kPlainOpen + "first" + kPlainClose);
}

TEST_F(RenderFileToHtml, ErrorsAreNotCached) {
  auto path = write_file("data.json", "");
  auto r = render(path);
  ASSERT_FALSE(r.has_value());
  // An empty JSON file fails to parse and must leave the cache empty.
  EXPECT_EQ(r.error(), "Invalid JSON: EOF while parsing a value at line 1 column 0");
  EXPECT_EQ(cached_entries(), 0u);

  // The fixed file has a different size, so it is a new key and is rendered and cached.
  write_file("data.json", R"({"b":1,"a":[]})");
  auto fixed = render(path);
  ASSERT_TRUE(fixed.has_value()) << fixed.error();
  EXPECT_NE(fixed->find("highlight"), std::string::npos);
  EXPECT_EQ(cached_entries(), 1u);
}

TEST_F(RenderFileToHtml, ReportsStatAndReadFailures) {
  const std::pair<std::string, std::string> cases[] = {
      {(files() / "missing.md").string(), "Failed to stat file: No such file or directory (os error 2)"},
      {(files() / "missing" / "a.md").string(), "Failed to stat file: No such file or directory (os error 2)"},
      {"", "Failed to stat file: No such file or directory (os error 2)"},
      {files().string(), "Failed to read file: Is a directory (os error 21)"},
      {write_file("latin1.md", "caf\xE9"), "Failed to read file: stream did not contain valid UTF-8"},
  };
  for (const auto& [path, error] : cases) {
    auto r = render(path);
    ASSERT_FALSE(r.has_value()) << path;
    EXPECT_EQ(r.error(), error) << path;
  }
  EXPECT_EQ(cached_entries(), 0u);
}

TEST_F(RenderFileToHtml, AFileAboveTheSizeLimitIsRefusedBeforeItIsRead) {
  for (const char* name : {"huge.md", "huge.json", "huge.txt"}) {
    const std::string path = write_file(name, "");
    // 1 << 40 bytes (1 TiB) is far above the 16 MiB limit, so the refusal must come from the size
    // alone, whatever the extension.
    ASSERT_EQ(::truncate(path.c_str(), off_t{1} << 40), 0);  // sparse: no disk is used
    auto r = render(path);
    ASSERT_FALSE(r.has_value()) << name;
    EXPECT_EQ(r.error(),
              "Failed to read file: the file is 1 TiB (1099511627776 bytes), larger than the 16 MiB (16777216 "
              "bytes) that Tarnwick opens")
        << name;
  }
  EXPECT_EQ(cached_entries(), 0u);
}

TEST_F(RenderFileToHtml, ChoosesTheRendererByExtension) {
  const std::string json = R"({"a":1})";
  const std::string yaml = "a: 1\n";
  const std::string markdown = "# Title\n";
  // Extensions are matched without regard to case and only the last one counts; "archive.json.gz",
  // "trailing." and ".json" have no json, yml or txt extension and fall back to markdown.
  const std::tuple<std::string, std::string, CommandResult> cases[] = {
      {"upper.JSON", json, parse_json_with_theme(json, "light")},
      {"mixed.Yml", yaml, parse_yaml_with_theme(yaml, "light")},
      {"plain.yaml", yaml, parse_yaml_with_theme(yaml, "light")},
      {"notes.TXT", "<&\"'>", kPlainOpen + "&lt;&amp;&quot;&#039;&gt;" + kPlainClose},
      {"empty.txt", "", kPlainOpen + kPlainClose},
      {"noext", markdown, parse_markdown_with_theme(markdown, "light")},
      {"archive.json.gz", markdown, parse_markdown_with_theme(markdown, "light")},
      {"trailing.", markdown, parse_markdown_with_theme(markdown, "light")},
      {".json", markdown, parse_markdown_with_theme(markdown, "light")},
  };
  for (const auto& [name, content, expected] : cases) {
    EXPECT_EQ(render(write_file(name, content)), expected) << name;
  }
}

TEST_F(RenderFileToHtml, ABrokenCacheLockRendersWithoutTheCache) {
  auto path = write_file("a.txt", "first");
  // With the lock broken, every render reads the file, so the rewrite that keeps the key is seen.
  break_lock(*state_->render_cache);
  EXPECT_EQ(render(path), kPlainOpen + "first" + kPlainClose);
  rewrite_keeping_key(path, "other");
  EXPECT_EQ(render(path), kPlainOpen + "other" + kPlainClose);
  invalidate_render_cache(handle(), path);  // does nothing, and does not fail
}

TEST(TextCommands, FormatJsonPretty) {
  // Keys are sorted with a two-space indent, 1.50 becomes 1.5 and 1e2 becomes 100.0, and a
  // duplicated key keeps its last value.
  EXPECT_EQ(format_json_pretty(R"({"b":1,"a":[],"c":{}})"), "{\n  \"a\": [],\n  \"b\": 1,\n  \"c\": {}\n}");
  EXPECT_EQ(format_json_pretty("[1.50,1e2,-0.5]"), "[\n  1.5,\n  100.0,\n  -0.5\n]");
  EXPECT_EQ(format_json_pretty(R"({"a":1,"a":2})"), "{\n  \"a\": 2\n}");
  auto bad = format_json_pretty("{");
  ASSERT_FALSE(bad.has_value());
  // A parse error carries the "Invalid JSON: " prefix and a line and column.
  EXPECT_TRUE(bad.error().starts_with("Invalid JSON: ")) << bad.error();
  EXPECT_NE(bad.error().find(" at line 1 column "), std::string::npos) << bad.error();
}

TEST(TextCommands, SyntaxCssFallsBackToTheLightSheet) {
  auto light = get_syntax_css("light");
  ASSERT_TRUE(light.has_value()) << light.error();
  EXPECT_FALSE(light->empty());
  // Any theme without its own sheet, including "system", gives the light sheet, while "drac"
  // shares the dark one.
  EXPECT_EQ(get_syntax_css("no-such-theme"), light);
  EXPECT_EQ(get_syntax_css("system"), light);
  EXPECT_EQ(get_syntax_css("drac"), get_syntax_css("dark"));
  EXPECT_NE(get_syntax_css("dark"), light);
}

}  // namespace
}  // namespace tarnwick
