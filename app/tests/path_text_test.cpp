// Path texts and file names of resolved paths.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "path_text.hpp"

namespace tarnwick {
namespace {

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

}  // namespace
}  // namespace tarnwick
