/*
 * Tests resolution of a command-line file argument into a local path under POSIX and Windows
 * rules, using table cases with an injected current-directory function. It also tests the URL
 * parser and percent decoding it relies on, plus the default resolver that reads the process
 * directory. The inputs show which texts count as file URLs, which as absolute or relative paths,
 * and where resolution fails.
 */
#include "file_argument.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace tarnwick {
namespace {

struct Case {
  const char* input;
  const char* cwd;  // null: the current directory cannot be read
  // nullopt means resolution fails.
  std::optional<std::string> expected;
};

// Labels a failing case with its input text.
std::string name_of(const Case& c) { return c.input; }

// The closure keeps the raw pointer, so the text must outlive it; the string literals in the
// tables do. A null pointer makes it report that the directory cannot be read.
CurrentDirectory fixed_cwd(const char* dir) {
  return [dir]() -> std::optional<std::string> {
    if (!dir) return std::nullopt;
    return std::string(dir);
  };
}

TEST(PosixFileArgument, ResolvesUrlsAndPathTexts) {
  // Local file URLs, with an empty host or localhost, are decoded, lose their fragment and have
  // dot segments collapsed. Path texts are not normalised: absolute ones stay as written, and
  // relative ones are joined to the directory with one separator, so "/home/u/" plus "../x/a.md"
  // gives "/home/u/../x/a.md". An unreadable directory fails only relative inputs.
  const Case cases[] = {
      {"file:///home/u/a%23b.md", "/cwd", "/home/u/a#b.md"},
      {"file://localhost/home/u/a%23b.md", "/cwd", "/home/u/a#b.md"},
      {"FILE:///home/u/notes%20and%20more.md", "/cwd", "/home/u/notes and more.md"},
      {"file:///home/u/caf%C3%A9.md", "/cwd", "/home/u/caf\xC3\xA9.md"},
      {"file:///home/u/a.md#section", "/cwd", "/home/u/a.md"},
      {"file:///home/u/./x/../a.md", "/cwd", "/home/u/a.md"},
      // Another host cannot be a local POSIX path; the text is then taken as a relative path.
      {"file://server/share/a.md", "/cwd", "/cwd/file://server/share/a.md"},
      {"/abs/./a.md", "/cwd", "/abs/./a.md"},
      {"notes/a.md", "/home/u", "/home/u/notes/a.md"},
      {"./a.md", "/home/u", "/home/u/./a.md"},
      {"../x/a.md", "/home/u/", "/home/u/../x/a.md"},
      {"https://example.com/a.md", "/cwd", "/cwd/https://example.com/a.md"},
      {"notes/a.md", nullptr, std::nullopt},
      {"/abs/a.md", nullptr, "/abs/a.md"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(posix_paths::resolve_file_argument(c.input, fixed_cwd(c.cwd)), c.expected) << name_of(c);
  }
}

TEST(WindowsFileArgument, ResolvesUrlsDrivesAndUncHosts) {
  const Case cases[] = {
      {"file:///C:/notes/a%23b.md", "D:\\work", "C:\\notes\\a#b.md"},
      {"file://localhost/C:/notes/a.md", "D:\\work", "C:\\notes\\a.md"},
      {"file:///c%3A/notes/a.md", "D:\\work", "c:\\notes\\a.md"},
      {"file:///C%3a/notes/a.md", "D:\\work", "C:\\notes\\a.md"},
      {"file://server/share/a.md", "D:\\work", "\\\\server\\share\\a.md"},
      {"file:///C:", "D:\\work", "C:\\"},
      // "C:" parses as a URL scheme, so a drive path is taken as a path text and is absolute.
      {"C:\\notes\\a.md", "D:\\work", "C:\\notes\\a.md"},
      {"C:/notes/a.md", "D:\\work", "C:/notes/a.md"},
      {"\\\\server\\share\\a.md", "D:\\work", "\\\\server\\share\\a.md"},
      {"notes\\a.md", "D:\\work", "D:\\work\\notes\\a.md"},
      {".\\notes\\a.md", "D:\\work\\", "D:\\work\\.\\notes\\a.md"},
      // A file URL whose first segment is no drive letter cannot be converted.
      {"file:///notes/a.md", "D:\\work", "D:\\work\\file:///notes/a.md"},
      // Invalid UTF-8 after decoding fails the conversion too.
      {"file:///C:/a%FF.md", "D:\\work", "D:\\work\\file:///C:/a%FF.md"},
      {"\\notes\\a.md", "D:\\work", "D:\\notes\\a.md"},
      {"notes\\a.md", nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windows_paths::resolve_file_argument(c.input, fixed_cwd(c.cwd)), c.expected) << name_of(c);
  }
}

TEST(ParseUrl, RecognisesOnlyTextsWithAScheme) {
  EXPECT_FALSE(parse_url("notes/a.md"));
  EXPECT_FALSE(parse_url("/home/u/a.md"));
  EXPECT_FALSE(parse_url("1http://x"));
  ASSERT_TRUE(parse_url("C:\\notes\\a.md"));
  // The scheme is lowercased, so a drive letter reads as scheme "c".
  EXPECT_EQ(parse_url("C:\\notes\\a.md")->scheme, "c");
  auto url = parse_url("file://LocalHost/a/b%2Fc");
  ASSERT_TRUE(url);
  // localhost is matched regardless of case and becomes an empty host.
  EXPECT_EQ(url->host, "");
  // Segments stay percent-encoded, so an encoded slash does not split a segment.
  EXPECT_EQ(url->segments, (std::vector<std::string>{"a", "b%2Fc"}));
}

TEST(PercentDecode, LeavesMalformedEscapes) {
  EXPECT_EQ(percent_decode("a%23b"), "a#b");
  // A truncated escape, non-hex digits and a lone trailing percent sign are all kept as written.
  EXPECT_EQ(percent_decode("a%2"), "a%2");
  EXPECT_EQ(percent_decode("a%zzb%"), "a%zzb%");
}

TEST(ResolveFileArgument, JoinsOntoTheProcessDirectory) {
  auto cwd = std::filesystem::current_path().string();
  // Uses the real process directory and expects POSIX separators and file URL handling.
  EXPECT_EQ(resolve_file_argument("./a.md"), cwd + "/./a.md");
  EXPECT_EQ(resolve_file_argument("file:///tmp/a%23b.md"), "/tmp/a#b.md");
}

}  // namespace
}  // namespace tarnwick
