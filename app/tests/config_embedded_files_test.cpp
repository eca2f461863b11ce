// The embedded frontend table: keys, request fallbacks, Brotli round trip, script hashes, icon.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "embedded_files.hpp"

namespace fs = std::filesystem;
using namespace tarnwick::config;

namespace {

// Reads the whole file in binary mode, so line endings are not translated before the bytes are
// compared.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// TARNWICK_SOURCE_DIR comes from the build, so the test reads the same src folder the table was
// built from.
const fs::path frontend_dir = fs::path(TARNWICK_SOURCE_DIR) / "src";

}  // namespace

TEST(EmbeddedFiles, EveryFrontendFileIsKeyedAndDecodesToItsBytes) {
  std::set<std::string> on_disk;
  for (const auto& entry : fs::recursive_directory_iterator(frontend_dir)) {
    if (entry.is_regular_file()) {
      // Keys are '/' plus the path relative to src with forward slashes, so src/sub/x.js becomes
      // "/sub/x.js".
      on_disk.insert("/" + fs::relative(entry.path(), frontend_dir).generic_string());
    }
  }
  std::set<std::string> keys;
  for (const EmbeddedEntry& entry : frontend_files().entries) {
    keys.insert(entry.key);
    auto decoded = decode_entry(entry);
    ASSERT_TRUE(decoded) << decoded.error();
    // substr(1) drops the leading '/' so the key can be appended to frontend_dir.
    EXPECT_EQ(*decoded, slurp(frontend_dir / std::string(entry.key).substr(1))) << entry.key;
    // Caps the stored size at 15 bytes more than the decoded size.
    EXPECT_LT(entry.compressed_size, entry.decoded_size + 16) << entry.key;
  }
  // Set equality fails on a file missing from the table and on a key with no file behind it.
  EXPECT_EQ(keys, on_disk);
  for (const char* page : {"/index.html", "/main.js", "/styles.css", "/editor.html", "/editor.js",
                           "/editor.css", "/shared.js", "/host.js", "/find.js", "/find.css",
                           "/viewer-view.js", "/viewer-document.js", "/viewer-insertion.js",
                           "/viewer-theme.js", "/viewer-scroll.js", "/viewer-edit.js", "/editor-view.js",
                           "/editor-file.js", "/editor-reformat.js", "/editor-scroll.js"}) {
    EXPECT_TRUE(keys.contains(page)) << page;
  }
}

TEST(EmbeddedFiles, RequestLookupFallsBackInOrder) {
  struct Case {
    const char* request;
    const char* served;
  };
  const Case cases[] = {
      {"/index.html", "/index.html"},
      {"/editor.html", "/editor.html"},
      {"/main.js", "/main.js"},
      {"/editor", "/editor.html"},      // + ".html"
      {"/", "/index.html"},             // no entry, falls to the viewer page
      {"/no/such/file.js", "/index.html"},
      {"/Editor.html", "/index.html"},  // keys compare letter case exactly
      {"/editor.html ", "/index.html"},
      {"index.html", "/index.html"},    // the framework always asks with a leading "/"
  };
  for (const Case& c : cases) {
    const EmbeddedEntry* entry = find_for_request(frontend_files(), c.request);
    ASSERT_NE(entry, nullptr) << c.request;
    EXPECT_STREQ(entry->key, c.served) << c.request;
  }
  // find_exact applies none of find_for_request's fallbacks: no ".html" suffix and no leading '/'
  // added.
  EXPECT_EQ(find_exact(frontend_files(), "/editor"), nullptr);
  EXPECT_EQ(find_exact(frontend_files(), "editor.html"), nullptr);
}

TEST(EmbeddedFiles, FolderIndexFallbackServesNestedIndex) {
  static const unsigned char index_bytes[] = {0};
  const EmbeddedEntry entries[] = {
      {"/docs/index.html", index_bytes, 1, 0},
      {"/index.html", index_bytes, 1, 0},
  };
  // A hand-built two-entry table isolates the folder-index rule from the real frontend files.
  const EmbeddedTable table{entries, {}, {}, {}, 0, 0};
  EXPECT_STREQ(find_for_request(table, "/docs")->key, "/docs/index.html");
  // "/doc" is not a folder that has an index entry, so it falls through to "/index.html".
  EXPECT_STREQ(find_for_request(table, "/doc")->key, "/index.html");

  // Only "/docs/index.html" remains, so with no "/index.html" there is nothing to fall back to and
  // the lookup returns null.
  const EmbeddedTable without_viewer{std::span(entries, 1), {}, {}, {}, 0, 0};
  EXPECT_EQ(find_for_request(without_viewer, "/missing"), nullptr);
}

TEST(EmbeddedFiles, CorruptOrMisrecordedStreamIsAnError) {
  const EmbeddedEntry& real = *find_exact(frontend_files(), "/index.html");
  EmbeddedEntry wrong_size = real;
  // One byte short fails, and the += 2 below makes it one byte long, which must fail too, so
  // decoded_size must match the stream exactly.
  wrong_size.decoded_size -= 1;
  EXPECT_FALSE(decode_entry(wrong_size));
  wrong_size.decoded_size += 2;
  EXPECT_FALSE(decode_entry(wrong_size));

  static const unsigned char garbage[] = {0xff, 0xff, 0xff, 0xff, 0x00, 0x12};
  // Records a decoded size of 10 for bytes that are not a valid stream, so the error comes from
  // decoding and names the key.
  const EmbeddedEntry corrupt{"/x", garbage, sizeof garbage, 10};
  auto result = decode_entry(corrupt);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "embedded file /x is corrupt");
}

TEST(EmbeddedFiles, ScriptHashesAreCspSourcesInKeyOrder) {
  const auto hashes = frontend_files().script_hashes;
  // One hash a script module, in the byte order of their keys.
  std::set<std::string> scripts;
  // directory_iterator is not recursive, so only modules directly in src are expected to carry a
  // hash.
  for (const auto& entry : fs::directory_iterator(frontend_dir)) {
    if (entry.path().extension() == ".js") scripts.insert(entry.path().filename().string());
  }
  ASSERT_EQ(hashes.size(), scripts.size());
  for (const std::string hash : hashes) {
    // 53 = 8 for "'sha256-" + 44 base64 characters for a 32-byte digest + 1 closing quote.
    EXPECT_EQ(hash.size(), 53u) << hash;
    EXPECT_TRUE(hash.starts_with("'sha256-")) << hash;
    EXPECT_TRUE(hash.ends_with("='")) << hash;
  }
  // A hash of the wrong file would still have the right shape: check the contents.
  const auto sha = [](const fs::path& file) {
    const std::string command = "openssl dgst -sha256 -binary '" + file.string() + "' | base64";
    std::FILE* pipe = popen(command.c_str(), "r");
    // A 128-byte buffer holds the 44-character base64 line; resize trims it to the bytes actually
    // read.
    std::string out(128, '\0');
    out.resize(std::fread(out.data(), 1, out.size(), pipe));
    pclose(pipe);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return "'sha256-" + out + "'";
  };
  std::size_t at = 0;
  // std::set iterates names in byte order, so walking it in step with hashes checks that the table
  // keeps key order.
  for (const std::string& script : scripts) {
    EXPECT_EQ(std::string(hashes[at]), sha(frontend_dir / script)) << script;
    ++at;
  }
  // The two entry modules and the modules both pages import are among them.
  for (const char* script : {"editor.js", "main.js", "shared.js", "host.js", "find.js"}) {
    EXPECT_TRUE(scripts.contains(script)) << script;
  }
  // The real table has no page hashes, unlike the tool run below, where a page with one inline
  // block gets one.
  EXPECT_TRUE(frontend_files().page_hashes.empty());
}

TEST(EmbeddedFiles, WindowIconIsTheFullSizePictureAsRgba) {
  const EmbeddedTable& table = frontend_files();
  EXPECT_EQ(table.icon_width, 256u);
  EXPECT_EQ(table.icon_height, 256u);
  ASSERT_EQ(table.icon_rgba.size(), 262144u);
  // Each pixel is 4 bytes in row-major order; pixel(128, 200) starts at (200 × 256 + 128) × 4 =
  // 205312.
  const auto pixel = [&](int x, int y) { return &table.icon_rgba[(y * 256 + x) * 4]; };
  // Index 3 is the alpha byte.
  EXPECT_EQ(pixel(0, 0)[3], 0) << "corners are transparent";
  EXPECT_EQ(pixel(255, 255)[3], 0);
  const unsigned char* centre = pixel(128, 200);
  EXPECT_EQ(centre[3], 255);
  EXPECT_GT(centre[0], 200) << "the page in the middle is white";
}

// The build tool on a small folder: inline blocks of pages are hashed, external scripts not.
TEST(EmbeddedFilesTool, HashesScriptsAndInlineBlocksOnly) {
  const fs::path dir = fs::temp_directory_path() / ("tarnwick-embed-" + std::to_string(getpid()));
  fs::create_directories(dir / "sub");
  std::ofstream(dir / "a.js") << "console.log(\"hi\");\n";
  // The page has an external script (src attribute), one inline block and a "<scripts>" element,
  // so only the inline block should be hashed.
  std::ofstream(dir / "sub" / "page.html")
      << "<html><script src=\"a.js\"></script><script>document.title = \"x\";</script>"
         "<scripts></scripts></html>";
  const fs::path out = dir / "table.cpp";
  const std::string command = std::string(TARNWICK_BINARY_DIR) + "/app/config/embed_files --dir '" +
                              dir.string() + "' --out '" + out.string() + "' --namespace t";
  // A non-zero exit from the tool stops the test before the output is read.
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string text = slurp(out);
  EXPECT_NE(text.find("{\"/a.js\","), std::string::npos);
  EXPECT_NE(text.find("{\"/sub/page.html\","), std::string::npos);
  // The table lists a.js's own hash among the script hashes.
  EXPECT_NE(text.find("\"'sha256-K/ixJdFacbX6ef5xDK4NuRGnHmWJHicLyh1Otd14Uog='\""),
            std::string::npos);
  // The page hash is paired with its page's key.
  EXPECT_NE(text.find("{\"/sub/page.html\", \"'sha256-SMvsNDpfnjuHfEuQmiwN5xVKOubsOJP6wvxn2UhM8x8='\"}"),
            std::string::npos);
  // A count of 1 shows that neither the external script nor the "<scripts>" element was hashed as
  // an inline block.
  EXPECT_NE(text.find("std::span<const PageHash>(page_hashes, 1)"), std::string::npos);
  fs::remove_all(dir);
}
