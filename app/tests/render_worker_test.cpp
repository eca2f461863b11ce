/*
 * Tests how a file's path picks its kind, how HTML escaping works, how plain text is wrapped for
 * display, and how a file is read as UTF-8 and what error text a failed read gives. The reading
 * tests use a fixture. It creates a directory per process before each test and removes it
 * afterwards, and its write helper returns the full path of the file it writes.
 */
#include "render_worker.hpp"
#include "file_text.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

TEST(FileKind, ComesFromTheLowerCasedLastExtension) {
  // A leading dot alone starts a hidden name, not an extension, so '.json' falls back to markdown
  // while '..json' yields 'json'. A dot in a directory name ('/d.json/readme') is not looked at,
  // and any extension that is not recognised, such as 'gz', also gives markdown.
  const std::pair<const char*, FileKind> cases[] = {
      {"/d/a.json", FileKind::json},
      {"/d/a.JSON", FileKind::json},
      {"/d/a.Yml", FileKind::yaml},
      {"/d/a.yaml", FileKind::yaml},
      {"/d/a.TxT", FileKind::plain_text},
      {"/d/a.md", FileKind::markdown},
      {"/d/noext", FileKind::markdown},
      {"/d/a.json.gz", FileKind::markdown},
      {"/d/a.", FileKind::markdown},
      {"/d/.json", FileKind::markdown},
      {"/d/.txt", FileKind::markdown},
      {"/d/..json", FileKind::json},
      {"/d.json/readme", FileKind::markdown},
      {"rel.yml", FileKind::yaml},
      {"", FileKind::markdown},
  };
  for (const auto& [path, kind] : cases) EXPECT_EQ(file_kind_for_path(path), kind) << path;
  // A trailing dot gives an empty extension, which is why 'a.' is markdown; with several dots only
  // the text after the last one is returned.
  EXPECT_EQ(path_extension("/d/a."), "");
  EXPECT_EQ(path_extension("/d/a.tar.gz"), "gz");
}

TEST(HtmlEscape, EscapesTheFiveCharactersOnly) {
  EXPECT_EQ(html_escape(R"(<a href="x">Tom & Jerry's</a>)"),
            "&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&#039;s&lt;/a&gt;");
  // Non-ASCII bytes and whitespace pass through untouched, and an existing entity is escaped
  // again: '&amp;' becomes '&amp;amp;'.
  EXPECT_EQ(html_escape("caf\xC3\xA9\t\r\n&amp;"), "caf\xC3\xA9\t\r\n&amp;amp;");
  // Even empty text gets the full wrapper, and line endings inside the text are kept exactly as
  // given.
  EXPECT_EQ(plain_text_html(""), R"(<div class="markdown-body"><pre class="plain-text"></pre></div>)");
  EXPECT_EQ(plain_text_html("a<b\r\n"), "<div class=\"markdown-body\"><pre class=\"plain-text\">a&lt;b\r\n</pre></div>");
}

class ReadTextFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps separate test processes from sharing one directory.
    dir_ = fs::temp_directory_path() / ("tarnwick-read-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& bytes) {
    auto p = dir_ / name;
    // Binary mode writes the bytes exactly, so CRLF endings and invalid UTF-8 reach the reader
    // unchanged.
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  fs::path dir_;
};

TEST_F(ReadTextFile, ReadsUtf8AndNamesTheCauseOtherwise) {
  EXPECT_EQ(read_text_file(write("a.txt", "h\xC3\xA9llo\r\n")), "h\xC3\xA9llo\r\n");
  EXPECT_EQ(read_text_file(write("bad.txt", "ok\xFF\xFE")).error(),
            "Failed to read file: stream did not contain valid UTF-8");
  // Operating-system failures carry the system message and its error number, while invalid UTF-8
  // gets its own message; both share the same prefix.
  EXPECT_EQ(read_text_file(dir_.string()).error(), "Failed to read file: Is a directory (os error 21)");
  EXPECT_EQ(read_text_file((dir_ / "missing").string()).error(),
            "Failed to read file: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tarnwick
