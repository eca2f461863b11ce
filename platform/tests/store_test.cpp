/*
 * Checks platform::Store and StoreCollection in a fresh temporary folder for each test: how
 * unusable or missing files open, the exact text a save writes, what a failed, cut-off or killed
 * save leaves on disk, and how a collection shares and saves its stores. Tests that must stop a
 * save part-way fork a child, limit or kill it, and inspect the folder from the parent. The last
 * test checks app_data_dir against XDG_DATA_HOME and HOME and restores both afterwards.
 */
#include "platform/store.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using platform::JsonValue;
using platform::Store;
using platform::StoreCollection;

namespace {

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tarnwick-store-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    // mkdtemp fills in the XXXXXX of tmpl in place, so tmpl now holds the created folder's path.
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    // One test makes a folder read-only, so owner permissions are added back first; without them
    // remove_all could not delete that folder's entries.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }
  // Binary mode writes the text byte for byte, so the content comparisons in the tests are exact.
  void write(const fs::path& p, std::string_view text) {
    std::ofstream(p, std::ios::binary) << text;
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Sorted so that comparisons do not depend on the order the directory iterator happens to yield.
  std::vector<std::string> folder_entries(const fs::path& p) const {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(p)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path dir_;
};

TEST_F(StoreTest, UnusableFilesOpenAsAnEmptyStore) {
  const std::pair<const char*, const char*> cases[] = {
      {"empty", ""},
      {"malformed", "{\"theme\": "},
      {"array", "[1, 2]"},
      {"string", "\"prefs\""},
      {"trailing garbage", "{} x"},
  };
  // Each unusable content must open as an empty store and leave the file byte-identical, since
  // opening alone must not rewrite it.
  for (auto [name, content] : cases) {
    const fs::path file = dir_ / name;
    write(file, content);
    Store s(file);
    EXPECT_TRUE(s.keys().empty()) << name;
    EXPECT_EQ(read(file), content) << name << ": opening must not rewrite the file";
  }
  // A missing file also opens empty, and opening does not create it.
  Store missing(dir_ / "absent.dat");
  EXPECT_TRUE(missing.keys().empty());
  EXPECT_FALSE(fs::exists(dir_ / "absent.dat"));
}

TEST_F(StoreTest, SaveWritesTheWholeStoreAndReadsBack) {
  const fs::path file = dir_ / "sub" / "folder" / ".prefs.dat";
  {
    Store s(file);
    // "preferences" is set before "other", yet the expected text below lists "other" first: keys
    // come out sorted, with two-space indentation and no trailing newline.
    s.set("preferences", JsonValue{{"theme", "dark"}, {"window_width", 900}});
    s.set("other", JsonValue::array({1, 2}));
    // The parent folders "sub/folder" do not exist yet; the save must create them.
    ASSERT_TRUE(s.save()) << "the folder is created when missing";
  }
  EXPECT_EQ(read(file),
            "{\n  \"other\": [\n    1,\n    2\n  ],\n  \"preferences\": {\n    \"theme\": \"dark\",\n"
            "    \"window_width\": 900\n  }\n}");
  Store again(file);
  ASSERT_TRUE(again.get("preferences"));
  EXPECT_EQ((*again.get("preferences"))["theme"], "dark");
  EXPECT_EQ(again.keys(), (std::vector<std::string>{"other", "preferences"}));
  // A single entry in the folder shows the save left nothing but the target file behind.
  EXPECT_EQ(folder_entries(file.parent_path()), std::vector<std::string>{".prefs.dat"}) << "no temporary file left";
}

TEST_F(StoreTest, FailedSaveReportsAndKeepsTheNewValue) {
  // Root ignores permission bits, so the read-only folder would not make the save fail.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  const fs::path locked = dir_ / "locked";
  fs::create_directory(locked);
  write(locked / "s.dat", "{\"k\": 1}");
  Store s(locked / "s.dat");
  // Write permission is removed only after the store has read {"k": 1}, so opening succeeds and
  // only the save cannot create files in the folder.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  s.set("k", 2);
  auto r = s.save();
  ASSERT_FALSE(r);
  // The error is expected to carry the system message and its numeric code.
  EXPECT_NE(r.error().find("Permission denied (os error 13)"), std::string::npos) << r.error();
  // A failed save keeps the new value in memory, and the old file on disk is untouched.
  EXPECT_EQ(*s.get("k"), 2);
  EXPECT_EQ(read(locked / "s.dat"), "{\"k\": 1}");
}

TEST_F(StoreTest, FailedSaveIntoAPathBlockedByAFileKeepsTheValue) {
  // Works as root too: a plain file where the folder should be.
  write(dir_ / "blocker", "x");
  Store s(dir_ / "blocker" / "s.dat");
  s.set("k", "v");
  auto r = s.save();
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("(os error "), std::string::npos) << r.error();
  EXPECT_EQ(*s.get("k"), "v");
}

// A save that cannot finish (the file-size limit stops the write half-way) leaves the old file
// whole and no temporary file behind.
TEST_F(StoreTest, InterruptedSaveNeverLeavesAPartialFile) {
  const fs::path file = dir_ / "s.dat";
  const std::string old_text = "{\n  \"k\": \"old\"\n}";
  write(file, old_text);
  // Forking confines the size limit and the ignored signal to the child, so the parent can still
  // read and check the folder.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // 4096 bytes is far below the 100000-character value, so the save cannot complete.
    rlimit lim{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    Store s(file);
    s.set("k", std::string(100000, 'n'));
    // The exit code is inverted: 0 means the save failed as wanted, 1 means it unexpectedly
    // succeeded.
    _exit(s.save() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child ended by a signal has no exit status worth reading, so normal exit is required first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the save should have failed";
  EXPECT_EQ(read(file), old_text);
  EXPECT_EQ(folder_entries(dir_), std::vector<std::string>{"s.dat"});
}

// A process killed at a random moment of its saves leaves either the old or a new whole file.
TEST_F(StoreTest, KilledWhileSavingLeavesAWholeFile) {
  const fs::path file = dir_ / "s.dat";
  // The kill delay grows each round, 2000 + 3000 * round microseconds: round 0 waits 2 ms and
  // round 9 waits 29 ms, so the kill lands at different points of the saves.
  for (int round = 0; round < 10; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Store s(file);
      for (int i = 0;; ++i) {
        // Each save writes a different length and letter: i = 0 gives 200000 'a's, and i = 27
        // gives 200027 'b's.
        s.set("k", std::string(200000 + i, 'a' + i % 26));
        (void)s.save();
      }
    }
    ::usleep(2000 + 3000 * round);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    if (!fs::exists(file)) continue;  // killed before the first save finished
    Store reopened(file);
    // Since an unusable file opens as an empty store, a torn file would have no "k"; finding it
    // shows the file is whole.
    ASSERT_TRUE(reopened.get("k")) << "round " << round << ": the file is not a whole store";
  }
}

TEST_F(StoreTest, CollectionSharesOneStorePerFileAndSavesAll) {
  StoreCollection stores(dir_);
  auto a = stores.open(".tarnwick.dat");
  // A "./" prefix names the same file, and the check below expects the same Store object back.
  auto b = stores.open("./.tarnwick.dat");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->get(), b->get());
  (*a)->set("x", 1);
  // An empty result from save_all means no store failed to save.
  EXPECT_TRUE(stores.save_all().empty());
  EXPECT_EQ(read(dir_ / ".tarnwick.dat"), "{\n  \"x\": 1\n}");
  // Read only at first open: an outside edit is not seen and is overwritten by the next save.
  write(dir_ / ".tarnwick.dat", "{\"x\": 99}");
  EXPECT_EQ(*(*stores.open(".tarnwick.dat"))->get("x"), 1);

  // At exit only the stores that changed since their last save are written.
  write(dir_ / "list.json", "[1, 2]");
  // list.json holds an array, so this store opens empty; a read alone must not make it count as
  // changed.
  auto list = stores.open("list.json");
  ASSERT_TRUE(list);
  (void)(*list)->get("x");
  write(dir_ / ".tarnwick.dat", "{\"x\": 99}");
  EXPECT_TRUE(stores.save_all().empty());
  EXPECT_EQ(read(dir_ / "list.json"), "[1, 2]");
  EXPECT_EQ(read(dir_ / ".tarnwick.dat"), "{\"x\": 99}") << "saved already, unchanged since";
  // The unary + turns each captureless lambda into a plain function pointer, giving the list a
  // single element type; set, remove and clear must each mark the store as changed.
  for (auto change : {+[](Store& s) { s.set("y", 2); }, +[](Store& s) { (void)s.remove("x"); },
                      +[](Store& s) { s.clear(); }}) {
    write(dir_ / ".tarnwick.dat", "outside edit");
    change(**a);
    EXPECT_TRUE(stores.save_all().empty());
    EXPECT_NE(read(dir_ / ".tarnwick.dat"), "outside edit") << "a changed store is written at exit";
    // A fresh Store read from the written file must hold exactly the entries held in memory.
    EXPECT_EQ(Store(dir_ / ".tarnwick.dat").entries(), (*a)->entries());
  }

  // A collection built from an error returns that same error from every open.
  StoreCollection nowhere(std::unexpected(std::string("no data folder")));
  auto r = nowhere.open("s.dat");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "no data folder");
}

TEST_F(StoreTest, DataFolderFollowsXdgDataHomeThenHome) {
  const char* saved_xdg = std::getenv("XDG_DATA_HOME");
  const char* saved_home = std::getenv("HOME");
  // The values are copied because the later setenv calls can invalidate the pointers getenv
  // returned.
  const std::string xdg = saved_xdg ? saved_xdg : "";
  const std::string home = saved_home ? saved_home : "";
  ::setenv("XDG_DATA_HOME", "/data/x", 1);
  ::setenv("HOME", "/home/u", 1);
  EXPECT_EQ(platform::app_data_dir("com.t.app").value(), fs::path("/data/x/com.t.app"));
  ::setenv("XDG_DATA_HOME", "relative/path", 1);
  EXPECT_EQ(platform::app_data_dir("com.t.app").value(), fs::path("/home/u/.local/share/com.t.app"));
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(platform::app_data_dir("com.t.app").value(), fs::path("/home/u/.local/share/com.t.app"));
  ::unsetenv("HOME");
  // Without HOME and without a usable XDG_DATA_HOME there is no data folder, so an error is
  // returned.
  EXPECT_FALSE(platform::app_data_dir("com.t.app"));
  if (saved_xdg) ::setenv("XDG_DATA_HOME", xdg.c_str(), 1);
  if (saved_home) ::setenv("HOME", home.c_str(), 1);
}

}  // namespace
