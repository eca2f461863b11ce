// The file, state and window commands.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "app_state.hpp"
#include "base64url.hpp"
#include "dispatcher.hpp"
#include "file_commands.hpp"
#include "file_text.hpp"
#include "file_watching.hpp"
#include "host_fixture.hpp"
#include "state_commands.hpp"
#include "window_commands.hpp"
#include "windows.hpp"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using platform::HeadlessBackend;

// Reads the stream to its end. It is also used on a stream opened before a save, to see what that
// stream still holds.
std::string read_all(std::istream& in) {
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return read_all(in);
}

// Truncates the file and writes the bytes in binary mode; the temporary stream closes at the end
// of the statement.
void spit(const fs::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// The value of one extended attribute, or none.
std::optional<std::string> attribute(const std::string& path, const char* name) {
  // The buffer holds 4096 bytes. An absent attribute, or a value longer than the buffer, makes
  // getxattr fail and answers nothing.
  std::string value(4096, '\0');
  const ssize_t n = ::getxattr(path.c_str(), name, value.data(), value.size());
  if (n < 0) return std::nullopt;
  value.resize(static_cast<std::size_t>(n));
  return value;
}

// An access ACL in the kernel's attribute form: the owner may read and write, the user nobody
// and the group may read, others nothing.
std::string access_acl() {
  std::string out;
  // Appends v as little-endian bytes, least significant first; for example, put(2, 4) gives 02 00
  // 00 00.
  auto put = [&out](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(2, 4);  // version
  // Each row is written as three fields of 2, 2 and 4 bytes.
  const std::uint32_t entries[][3] = {{0x01, 6, 0xFFFFFFFF}, {0x02, 4, 65534}, {0x04, 4, 0xFFFFFFFF},
                                      {0x10, 4, 0xFFFFFFFF}, {0x20, 0, 0xFFFFFFFF}};
  for (const auto& e : entries) {
    put(e[0], 2);
    put(e[1], 2);
    put(e[2], 4);
  }
  return out;
}

std::uint64_t inode_of(const std::string& path) {
  struct stat st {};
  // 0 stands for a failed stat, so two missing files compare equal.
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_ino) : 0;
}

// Removes one capability from the calling process's effective set.
bool drop_effective_capability(int capability) {
  // Version 3 capability data spans two 32-bit words, hence the array of two.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  // Capability n lives in word n / 32 at bit n % 32; for example, capability 33 is bit 1 of word
  // 1.
  data[capability / 32].effective &= ~(1u << (capability % 32));
  return ::syscall(SYS_capset, &header, data) == 0;
}

// A scratch folder of its own for tests that need no application.
class FileCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test name and the process id keep the folders of different tests and runs apart, and any
    // leftover from an earlier run is removed first.
    dir_ = fs::temp_directory_path() / ("tarnwick-files-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    // Owner rights are restored first, because a test may leave the folder read-only, which would
    // make removal fail.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }
  std::string at(const std::string& name) const { return (dir_ / name).string(); }
  // Names in the folder, so a leftover temporary file shows.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // Permission bits do not stop the superuser, so permission cases run as an ordinary user: the
  // folder and its files are handed over, and `check` runs in a child with that user's rights.
  static constexpr uid_t kNobody = 65534;
  void hand_to_unprivileged_user() {
    // Only the superuser can hand files over; an ordinary user already lacks the rights under
    // test.
    if (::geteuid() != 0) return;
    ASSERT_EQ(::chown(dir_.c_str(), kNobody, kNobody), 0);
    // lchown changes a link itself, not its target.
    for (const auto& e : fs::directory_iterator(dir_)) ASSERT_EQ(::lchown(e.path().c_str(), kNobody, kNobody), 0);
  }
  template <class F>
  static bool as_unprivileged_user(F check) {
    // The check runs in a forked child, so the test process keeps its own user.
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
      // The group is changed first, because after setuid the process could no longer change it.
      // Exit 2 marks a failed switch, 1 a failed check, and only 0 passes.
      if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(2);
      ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  fs::path dir_;
};

TEST_F(FileCommandsTest, ReadAnswersTheBytesUnchangedOrTheCause) {
  // A byte-order mark and CR LF line ends are answered exactly as stored.
  spit(at("bom.md"), "\xEF\xBB\xBF# title\r\nline\r\n");
  EXPECT_EQ(read_file(at("bom.md")), "\xEF\xBB\xBF# title\r\nline\r\n");
  // Bytes that are not UTF-8 are refused with the stream's cause, not replaced.
  spit(at("latin1.md"), "caf\xE9");
  EXPECT_EQ(read_file(at("latin1.md")),
            std::unexpected("Failed to read file: stream did not contain valid UTF-8"s));
  EXPECT_EQ(read_file(at("missing.md")),
            std::unexpected("Failed to read file: No such file or directory (os error 2)"s));
  // An empty file answers an empty text, not an error.
  spit(at("empty.md"), "");
  EXPECT_EQ(read_file(at("empty.md")), "");
}

// Opening a pipe waits for its other end; the UI thread must not.
TEST_F(FileCommandsTest, PipesAreRefusedWithoutWaiting) {
  ASSERT_EQ(::mkfifo(at("pipe.md").c_str(), 0644), 0);
  EXPECT_EQ(read_file(at("pipe.md")), std::unexpected("Failed to read file: not a regular file"s));
  EXPECT_EQ(write_file(at("pipe.md"), "x"), std::unexpected("Failed to write file: not a regular file"s));
  // A link to the pipe is refused the same way, so the check looks at what the link points to.
  fs::create_symlink("pipe.md", dir_ / "link.md");
  EXPECT_EQ(read_file(at("link.md")), std::unexpected("Failed to read file: not a regular file"s));
  // A device is refused too, even though it can be read.
  EXPECT_EQ(read_file("/dev/zero"), std::unexpected("Failed to read file: not a regular file"s));
}

TEST_F(FileCommandsTest, WriteReplacesTheContentExactly) {
  const std::string cases[] = {"", "# one\r\nno final line end", "\xEF\xBB\xBF" "bom kept", "short"};
  // The long first content shows that each shorter write truncates the file rather than
  // overwriting only its start.
  spit(at("doc.md"), "a much longer previous content that must not leave a tail behind");
  for (const auto& content : cases) {
    ASSERT_TRUE(write_file(at("doc.md"), content).has_value());
    EXPECT_EQ(slurp(at("doc.md")), content);
  }
  // No temporary file is left next to the document after the writes.
  EXPECT_EQ(names(), std::vector<std::string>{"doc.md"});
  // A missing file is created.
  ASSERT_TRUE(write_file(at("new.md"), "fresh").has_value());
  EXPECT_EQ(slurp(at("new.md")), "fresh");
}

TEST_F(FileCommandsTest, WriteIntoAMissingFolderFailsAndCreatesNoFolder) {
  // The error text ends with the system's cause and its number.
  EXPECT_EQ(write_file(at("no/such/doc.md"), "x"),
            std::unexpected("Failed to write file: No such file or directory (os error 2)"s));
  EXPECT_FALSE(fs::exists(dir_ / "no"));
  // Writing to the folder itself fails with the directory error.
  EXPECT_EQ(write_file(dir_.string(), "x"), std::unexpected("Failed to write file: Is a directory (os error 21)"s));
}

TEST_F(FileCommandsTest, NewFileGetsTheUsualPermissionsAndOldOnesAreKept) {
  // A umask of 022 makes a new file 0644; the old mask is restored at the end.
  const mode_t mask = ::umask(022);
  ASSERT_TRUE(write_file(at("new.md"), "x").has_value());
  EXPECT_EQ(fs::status(at("new.md")).permissions(), fs::perms(0644));
  // Each existing mode survives the save, including 0604 with no group bits, so the mode follows
  // the old file and not the umask.
  for (const auto mode : {fs::perms(0600), fs::perms(0640), fs::perms(0755), fs::perms(0604)}) {
    spit(at("kept.md"), "old");
    fs::permissions(at("kept.md"), mode);
    ASSERT_TRUE(write_file(at("kept.md"), "new").has_value());
    EXPECT_EQ(slurp(at("kept.md")), "new");
    EXPECT_EQ(fs::status(at("kept.md")).permissions(), mode);
  }
  ::umask(mask);
}

TEST_F(FileCommandsTest, ReadOnlyFileStaysRefusedThoughItsFolderIsWritable) {
  spit(at("doc.md"), "old");
  // The folder stays writable, so a save that replaced the file through a temporary file could
  // still succeed; the test expects the refusal anyway.
  fs::permissions(at("doc.md"), fs::perms(0444));
  hand_to_unprivileged_user();
  EXPECT_TRUE(as_unprivileged_user([&] {
    return write_file(at("doc.md"), "new") ==
           std::unexpected("Failed to write file: Permission denied (os error 13)"s);
  }));
  // The content is read back by the test process after the child has exited.
  EXPECT_EQ(slurp(at("doc.md")), "old");
}

TEST_F(FileCommandsTest, WriteThroughASymbolicLinkKeepsTheLink) {
  fs::create_directories(dir_ / "real");
  spit(dir_ / "real" / "doc.md", "old");
  // The relative target is resolved from the link's own folder.
  fs::create_symlink("real/doc.md", dir_ / "link.md");       // relative
  fs::create_symlink(dir_ / "link.md", dir_ / "chain.md");   // a link to a link
  ASSERT_TRUE(write_file(at("chain.md"), "via chain").has_value());
  EXPECT_TRUE(fs::is_symlink(dir_ / "chain.md"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.md"));
  EXPECT_EQ(slurp(dir_ / "real" / "doc.md"), "via chain");
  // The link keeps its relative target, so the save wrote through the chain instead of replacing a
  // link.
  EXPECT_EQ(fs::read_symlink(dir_ / "link.md"), "real/doc.md");
  // Nothing is left in either folder.
  EXPECT_EQ(names(), (std::vector<std::string>{"chain.md", "link.md", "real"}));
  // The real folder holds only doc.md, so no temporary file is left beside the target either.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "real"), fs::directory_iterator()), 1);

  // A dangling link gets its target created, as opening it for writing would.
  fs::create_symlink("real/later.md", dir_ / "dangling.md");
  ASSERT_TRUE(write_file(at("dangling.md"), "made").has_value());
  EXPECT_TRUE(fs::is_symlink(dir_ / "dangling.md"));
  EXPECT_EQ(slurp(dir_ / "real" / "later.md"), "made");

  // Two links that point at each other give the too-many-levels error.
  fs::create_symlink("loop-b", dir_ / "loop-a");
  fs::create_symlink("loop-a", dir_ / "loop-b");
  auto looped = write_file(at("loop-a"), "x");
  ASSERT_FALSE(looped.has_value());
  // Only the start is compared, because the system text is followed by its number.
  EXPECT_TRUE(looped.error().starts_with("Failed to write file: Too many levels of symbolic links")) << looped.error();
}

TEST_F(FileCommandsTest, HardLinkedFileIsWrittenInPlace) {
  spit(at("doc.md"), "old content");
  // The second name gives the file two links. Replacing the file would split the names, so the
  // inode must stay the same.
  fs::create_hard_link(at("doc.md"), at("other-name.md"));
  struct stat before {};
  ASSERT_EQ(::stat(at("doc.md").c_str(), &before), 0);
  ASSERT_TRUE(write_file(at("doc.md"), "new").has_value());
  struct stat after {};
  ASSERT_EQ(::stat(at("doc.md").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(slurp(at("other-name.md")), "new");
}

TEST_F(FileCommandsTest, SingleLinkFileIsReplacedSoAnOpenReaderKeepsTheOldContent) {
  spit(at("doc.md"), "old content");
  // The reader opens before the save and is read after it; the old content shows the save swapped
  // in a new file.
  std::ifstream reader(at("doc.md"), std::ios::binary);
  ASSERT_TRUE(write_file(at("doc.md"), "new").has_value());
  EXPECT_EQ(read_all(reader), "old content");
  EXPECT_EQ(slurp(at("doc.md")), "new");
}

TEST_F(FileCommandsTest, ExtendedAttributesAndTheAccessListSurviveASave) {
  spit(at("doc.md"), "old");
  const std::string note = "reviewed by Ada";
  if (::setxattr(at("doc.md").c_str(), "user.note", note.data(), note.size(), 0) != 0)
    GTEST_SKIP() << "this file system keeps no user attributes";
  const std::string acl = access_acl();
  // The access list is optional: on a file system without POSIX ACLs, only the user attribute is
  // checked.
  const bool with_acl =
      ::setxattr(at("doc.md").c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
  // The list is read back after setting, so the comparison uses the kernel's stored form.
  const auto acl_before = attribute(at("doc.md"), "system.posix_acl_access");
  const std::uint64_t before = inode_of(at("doc.md"));

  ASSERT_TRUE(write_file(at("doc.md"), "new").has_value());
  EXPECT_EQ(slurp(at("doc.md")), "new");
  EXPECT_NE(inode_of(at("doc.md")), before) << "the save should still replace the file";
  EXPECT_EQ(attribute(at("doc.md"), "user.note"), note);
  if (with_acl) {
    EXPECT_EQ(attribute(at("doc.md"), "system.posix_acl_access"), acl_before);
  }
  EXPECT_EQ(names(), std::vector<std::string>{"doc.md"});
}

// Setting a file capability needs CAP_SETFCAP; a save without it cannot give the new file the
// old one's attribute, so it writes into the old file, which keeps the others.
TEST_F(FileCommandsTest, AnAttributeThatCannotBeCopiedMakesTheSaveWriteInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "setting a file capability needs the superuser";
  spit(at("doc.md"), "old");
  const std::string note = "reviewed by Ada";
  if (::setxattr(at("doc.md").c_str(), "user.note", note.data(), note.size(), 0) != 0)
    GTEST_SKIP() << "this file system keeps no user attributes";
  // Version 2 capability data: CAP_NET_BIND_SERVICE permitted.
  const std::uint32_t capability[5] = {0x02000000, 1u << CAP_NET_BIND_SERVICE, 0, 0, 0};
  ASSERT_EQ(::setxattr(at("doc.md").c_str(), "security.capability", capability, sizeof capability, 0), 0);
  const std::uint64_t before = inode_of(at("doc.md"));

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // Only the child drops CAP_SETFCAP, so the test process keeps it for cleanup. Exit 2 marks a
  // failed drop and 1 a failed save.
  if (child == 0) {
    if (!drop_effective_capability(CAP_SETFCAP)) ::_exit(2);
    ::_exit(write_file(at("doc.md"), "new").has_value() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(slurp(at("doc.md")), "new");
  // The unchanged inode shows that the save fell back to writing in place, keeping every
  // attribute.
  EXPECT_EQ(inode_of(at("doc.md")), before);
  EXPECT_EQ(attribute(at("doc.md"), "user.note"), note);
  EXPECT_EQ(names(), std::vector<std::string>{"doc.md"});
}

TEST_F(FileCommandsTest, FolderThatRefusesATemporaryFileIsWrittenInPlace) {
  spit(at("doc.md"), "old");
  hand_to_unprivileged_user();
  // A read-only folder refuses new entries, so no temporary file can be made beside the document;
  // the save must still succeed by writing in place.
  fs::permissions(dir_, fs::perms(0555));
  EXPECT_TRUE(as_unprivileged_user([&] { return write_file(at("doc.md"), "new").has_value(); }));
  fs::permissions(dir_, fs::perms(0755));
  EXPECT_EQ(slurp(at("doc.md")), "new");
  EXPECT_EQ(names(), std::vector<std::string>{"doc.md"});
}

// The save runs in a child whose file size limit stops the write half-way.
TEST_F(FileCommandsTest, SaveCutOffHalfWayLeavesTheOldContentWhole) {
  const std::string old_content(100000, 'o');
  spit(at("doc.md"), old_content);
  // The size limit is set in a child, so the test process itself can still write freely.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Ignoring SIGXFSZ turns a write past the limit into a "File too large" error instead of
    // ending the child.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {};
    // 4096 bytes lies below both the old and the new sizes, so the write is cut off early.
    limit.rlim_cur = limit.rlim_max = 4096;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto written = write_file(at("doc.md"), std::string(200000, 'n'));
    // The child checks the cause itself and reports through its exit code, since gtest's checks do
    // not cross the fork.
    const bool expected =
        !written.has_value() && written.error() == "Failed to write file: File too large (os error 27)";
    ::_exit(expected ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the save did not fail with the size limit's cause";
  // The whole old content and the absence of any other name together show that the cut-off write
  // never reached the document.
  EXPECT_EQ(slurp(at("doc.md")), old_content);
  EXPECT_EQ(names(), std::vector<std::string>{"doc.md"});
}

TEST_F(FileCommandsTest, TheLargestFileThatOpensRoundTripsIntact) {
  std::string content;
  content.reserve(kMaxOpenFileBytes);
  const std::string line = "# \xC3\xA9t\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 line with text\r\n";
  // Numbered lines of multi-byte characters fill the text to within 16 bytes of the limit, and the
  // rest is padded with 'x' to exactly kMaxOpenFileBytes, a size that must still open.
  for (std::size_t i = 0; content.size() + line.size() + 16 <= kMaxOpenFileBytes; ++i) {
    content += std::to_string(i);
    content += line;
  }
  content.append(kMaxOpenFileBytes - content.size(), 'x');
  ASSERT_TRUE(write_file(at("big.md"), content).has_value());
  EXPECT_EQ(fs::file_size(at("big.md")), kMaxOpenFileBytes);
  auto back = read_file(at("big.md"));
  ASSERT_TRUE(back.has_value());
  // EXPECT_TRUE on == avoids printing two 16 MiB texts when the check fails.
  EXPECT_TRUE(*back == content);
}

// Files above the limit are refused from their size alone, before any byte is read: sparse
// files take no disk, and one of a terabyte must neither hang nor exhaust memory.
TEST_F(FileCommandsTest, FilesAboveTheSizeLimitAreRefusedBeforeReading) {
  // The sizes are one byte over the limit, 200 MiB, 1.5 GiB and 1 TiB. Each message names the size
  // in its largest unit (1.5 GiB for the third) beside the exact byte count.
  const std::pair<std::uint64_t, std::string> cases[] = {
      {kMaxOpenFileBytes + 1,
       "Failed to read file: the file is 16 MiB (16777217 bytes), larger than the 16 MiB (16777216 bytes) that "
       "Tarnwick opens"},
      {std::uint64_t{200} << 20,
       "Failed to read file: the file is 200 MiB (209715200 bytes), larger than the 16 MiB (16777216 bytes) that "
       "Tarnwick opens"},
      {(std::uint64_t{1} << 30) * 3 / 2,
       "Failed to read file: the file is 1.5 GiB (1610612736 bytes), larger than the 16 MiB (16777216 bytes) that "
       "Tarnwick opens"},
      {std::uint64_t{1} << 40,
       "Failed to read file: the file is 1 TiB (1099511627776 bytes), larger than the 16 MiB (16777216 bytes) that "
       "Tarnwick opens"},
  };
  for (const auto& [size, error] : cases) {
    spit(at("huge.md"), "");
    // truncate grows the empty file without writing data, so even the 1 TiB case takes no disk
    // space.
    ASSERT_EQ(::truncate(at("huge.md").c_str(), static_cast<off_t>(size)), 0) << size;
    EXPECT_EQ(read_file(at("huge.md")), std::unexpected(error)) << size;
  }
}

// The allocation of a command fails (here: the process may not grow by the file's size). The
// call is answered with the command's own error text; nothing escapes to end the program.
TEST_F(FileCommandsTest, AFailedAllocationIsTheCommandsErrorText) {
  // 12 MiB stays under the open limit, so only the allocation can fail.
  const std::string content(12u << 20, 'a');
  spit(at("doc.md"), content);
  struct Case {
    const char* command;
    platform::JsonValue args;
    std::string error;
  };
  const Case cases[] = {
      {"read_file", {{"path", at("doc.md")}}, "Failed to read file: out of memory"},
      {"write_file", {{"path", at("new.md")}, {"content", content}}, "Failed to write file: out of memory"},
      {"format_json_pretty", {{"content", "[\"" + content + "\"]"}}, "Failed to pretty-print JSON: out of memory"},
  };
  for (const Case& c : cases) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // ok and answer are filled in by the call's reply callback.
      bool ok = false;
      std::string answer;
      // The call is built before the limit is set, so the limit only applies to what dispatch
      // allocates.
      platform::CommandCall call(platform::AppHandle(nullptr), "editor-1", c.command,
                                 platform::CommandCall::Body(c.args),
                                 [&](bool resolved, platform::JsonText json) {
                                   ok = resolved;
                                   answer = json.text;
                                 },
                                 c.command);
      // From here on the process may grow by a few megabytes only.
      std::ifstream statm("/proc/self/statm");
      unsigned long pages = 0;
      statm >> pages;
      // The first field of statm is the total size in pages; multiplied by the page size, it gives
      // the current address space in bytes.
      const rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
      // Only 4 MiB of room is left above the current size, less than the 12 MiB each command
      // needs.
      const struct rlimit cap = {now + (4u << 20), RLIM_INFINITY};
      if (::setrlimit(RLIMIT_AS, &cap) != 0) ::_exit(3);
      // The dispatcher must handle the call and answer it as rejected, with the command's error as
      // a JSON string.
      const bool handled = dispatch_command(call);
      ::_exit(handled && !ok && answer == platform::JsonText::string(c.error).text ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << c.command << ": the call did not answer \"" << c.error << "\" (status " << status << ")";
  }
  // The failed write must not leave the new file behind.
  EXPECT_FALSE(fs::exists(at("new.md")));
}

TEST_F(FileCommandsTest, WritableUnlessEveryWriteBitIsClear) {
  spit(at("doc.md"), "x");
  const struct {
    fs::perms mode;
    bool writable;
  } cases[] = {{fs::perms(0644), true}, {fs::perms(0444), false}, {fs::perms(0464), true}, {fs::perms(0000), false}};
  for (const auto& c : cases) {
    fs::permissions(at("doc.md"), c.mode);
    EXPECT_EQ(is_writable(at("doc.md")), c.writable) << static_cast<int>(c.mode);
  }
  fs::create_symlink("doc.md", dir_ / "link.md");  // the link's own bits do not count
  // The last case left the target at 0000, hence false.
  EXPECT_EQ(is_writable(at("link.md")), false);
  EXPECT_EQ(is_writable(at("missing.md")),
            std::unexpected("Failed to get metadata: No such file or directory (os error 2)"s));
}

// --- with an application ---------------------------------------------------------------------

class CommandsTest : public testing::HostTest {};

TEST_F(CommandsTest, SafeSaveIsStillSeenByTheFileWatch) {
  // write_file here is the fixture's helper, which answers the path; tarnwick::write_file below is
  // the command.
  const std::string path = write_file("doc.md", "old");
  open_window("markdown-x");
  ASSERT_TRUE(start_file_watcher(handle(), path, "markdown-x").has_value());
  ASSERT_TRUE(tarnwick::write_file(path, "new").has_value());
  // The save replaces the file, yet the watch must still deliver one file-changed event to the
  // window within five seconds.
  EXPECT_TRUE(backend_->wait_for_events("markdown-x", "file-changed", 1, std::chrono::seconds(5)));
}

TEST_F(CommandsTest, OpenedFilesAreListedWithoutTheFileScheme) {
  (**state_->opened_files->lock()) = {"file:///C:/notes/a.md", "/plain/b.md", "a/file://b", "file://file://x",
                                      "filfile://e://"};
  EXPECT_EQ(get_opened_files(handle()),
            (std::vector<std::string>{"/C:/notes/a.md", "/plain/b.md", "a/b", "x", "file://"}));
  EXPECT_EQ((**state_->opened_files->lock()).size(), 5u);  // the list itself is unchanged
  EXPECT_TRUE(clear_opened_files(handle()).has_value());
  EXPECT_EQ(get_opened_files(handle()), std::vector<std::string>{});
}

TEST_F(CommandsTest, BrokenOpenedFilesLockIsReported) {
  break_lock(*state_->opened_files);
  // All three commands fail with the same text, because each of them needs the opened_files lock.
  const auto text = "Failed to lock opened files: poisoned lock: another task failed inside"s;
  EXPECT_EQ(get_opened_files(handle()), std::unexpected(text));
  EXPECT_EQ(clear_opened_files(handle()), std::unexpected(text));
  EXPECT_EQ(debug_dump_state(handle()), std::unexpected(text));
}

TEST_F(CommandsTest, DumpShowsTheThreeMembers) {
  // A fresh state dumps false and two empty collections.
  EXPECT_EQ(debug_dump_state(handle()),
            "AppState Debug:\n- setup_complete: false\n- opened_files: []\n- open_windows: {}"s);
  **state_->setup_complete->lock() = true;
  (**state_->opened_files->lock()) = {"a", "it's \"q\""};
  (**state_->open_windows->lock()) = {{"C:\\notes\\a.md", "markdown-file-QzpcYS5tZA"}};
  // Texts are quoted as dump_quote writes them: backslashes and double quotes are escaped, single
  // quotes are kept.
  EXPECT_EQ(debug_dump_state(handle()),
            "AppState Debug:\n- setup_complete: true\n- opened_files: [\"a\", \"it's \\\"q\\\"\"]\n"
            "- open_windows: {\"C:\\\\notes\\\\a.md\": \"markdown-file-QzpcYS5tZA\"}"s);
}

TEST_F(CommandsTest, DumpQuotesEscapeWhatDoesNotPrint) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", R"("plain")"},
      {"tab\tcr\rlf\nnul\0."s, R"("tab\tcr\rlf\nnul\0.")"},
      {"back\\slash \"quote\" 'single'", R"("back\\slash \"quote\" 'single'")"},
      {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
      {"e\xCC\x81", R"("e\u{301}")"},                        // a combining acute accent
      {"nb\xC2\xA0sp", R"("nb\u{a0}sp")"},
      {"\xC3\xA9t\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80", "\"\xC3\xA9t\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80\""},
      {"\xE2\x80\x8B\xEF\xBB\xBF", R"("\u{200b}\u{feff}")"},  // zero width space, byte-order mark
  };
  for (const auto& c : cases) EXPECT_EQ(dump_quote(c.in), c.out) << c.in;
}

TEST_F(CommandsTest, DumpReportsEachBrokenLockAndReleasesTheOthers) {
  // Only setup_complete is broken; the two checks after the dump show it left the other locks
  // free.
  break_lock(*state_->setup_complete);
  EXPECT_EQ(debug_dump_state(handle()),
            std::unexpected("Failed to lock setup_complete: poisoned lock: another task failed inside"s));
  EXPECT_TRUE(state_->opened_files->lock().has_value());
  EXPECT_TRUE(state_->open_windows->lock().has_value());
  // With open_windows broken, the dump fails on it, while get_opened_files, which does not use
  // that lock, still works.
  break_lock(*state_->open_windows);
  EXPECT_EQ(debug_dump_state(handle()),
            std::unexpected("Failed to lock open windows: poisoned lock: another task failed inside"s));
  EXPECT_TRUE(get_opened_files(handle()).has_value());
}

TEST_F(CommandsTest, LabelsDecodeToTheirPathText) {
  // Only the exact prefix "markdown-file-" marks a file viewer. Untitled viewers, editors and a
  // cut-off prefix answer the empty optional, while the bare prefix decodes to an empty path.
  const struct {
    std::string label;
    std::expected<std::optional<std::string>, std::string> answer;
  } cases[] = {
      {"markdown-file-QzpcYS5tZA", std::optional<std::string>("C:\\a.md")},
      {"markdown-file-", std::optional<std::string>("")},
      {"markdown-file-" + base64url_encode("/notes/\xC3\xA9t\xC3\xA9.md"), std::optional<std::string>("/notes/\xC3\xA9t\xC3\xA9.md")},
      {"markdown-1b4e28ba-2fa1-4d2b-883f-0016d3cca427", std::optional<std::string>()},
      {"editor-1b4e28ba-2fa1-4d2b-883f-0016d3cca427", std::optional<std::string>()},
      {"markdown-fil", std::optional<std::string>()},
  };
  for (const auto& c : cases) EXPECT_EQ(file_path_from_label(c.label), c.answer) << c.label;

  // Padding lies outside the unpadded alphabet, so it is a decoding error rather than being
  // ignored.
  auto padded = file_path_from_label("markdown-file-QzpcYS5tZA==");
  ASSERT_FALSE(padded.has_value());
  EXPECT_TRUE(padded.error().starts_with("Failed to decode base64: ")) << padded.error();
  auto not_utf8 = file_path_from_label("markdown-file-" + base64url_encode("/a/\xFF.md"));
  // The UTF-8 fault names the length of the bad sequence and its index in the decoded bytes.
  EXPECT_EQ(not_utf8, std::unexpected("Failed to decode UTF-8: invalid utf-8 sequence of 1 bytes from index 3"s));

  open_window("markdown-file-QzpcYS5tZA");
  // A Window made from the handle and the label reaches the same decoding.
  auto from_window = get_file_path_from_window_label(platform::Window(handle(), "markdown-file-QzpcYS5tZA"));
  ASSERT_TRUE(from_window.has_value());
  EXPECT_EQ(*from_window, std::optional<std::string>("C:\\a.md"));
}

TEST_F(CommandsTest, AllWindowsAreListedWithTheirKind) {
  auto viewer = open_document_window(handle(), "/notes/plan.md");
  auto editor = run(open_editor_window(handle(), "/notes/plan.md", *viewer));
  ASSERT_TRUE(viewer.has_value() && editor.has_value());
  auto listed = get_all_windows(handle());
  ASSERT_TRUE(listed.has_value());
  // Exactly two windows exist: the viewer and its editor.
  ASSERT_EQ(listed->size(), 2u);
  std::map<std::string, std::pair<std::string, std::string>> by_label;
  for (const auto& info : *listed) by_label[info.label] = {info.title, info.file_path};
  // The viewer's title uses the file name, and its kind comes from its label prefix.
  EXPECT_EQ(by_label.at(*viewer), (std::pair<std::string, std::string>{"Tarnwick - plan.md", "File window"}));
  // The editor's label is random, so it is found as the one label that is not the viewer's.
  for (const auto& [label, row] : by_label)
    if (label != *viewer) {
      EXPECT_EQ(row, (std::pair<std::string, std::string>{"Tarnwick Editor - plan.md", "Empty window"}));
    }

  // With titles failing, every window falls back to "Untitled".
  backend_->fail(HeadlessBackend::Op::Title, "gone");
  listed = get_all_windows(handle());
  for (const auto& info : *listed) EXPECT_EQ(info.title, "Untitled");
}

TEST_F(CommandsTest, WindowRequestsAnswerTheirTexts) {
  open_window("markdown-x");
  // Unknown labels: show and refresh answer null, focus names the fault.
  EXPECT_TRUE(show_window(handle(), "gone").has_value());
  EXPECT_TRUE(refresh_preview(handle(), "gone").has_value());
  EXPECT_EQ(focus_window(handle(), "gone"), std::unexpected("Window not found"s));

  EXPECT_TRUE(show_window(handle(), "markdown-x").has_value());
  EXPECT_TRUE(focus_window(handle(), "markdown-x").has_value());
  EXPECT_TRUE(refresh_preview(handle(), "markdown-x").has_value());
  auto record = backend_->window("markdown-x");
  // There are two shows: one from show_window and one from focus_window, which shows after
  // focusing.
  EXPECT_EQ(record->show_requests, 2);
  EXPECT_EQ(record->focus_requests, 1);
  EXPECT_EQ(record->scripts, std::vector<std::string>{"refreshFile()"});

  backend_->fail(HeadlessBackend::Op::Focus, "no focus");
  EXPECT_EQ(focus_window(handle(), "markdown-x"), std::unexpected("Failed to focus window: no focus"s));
  EXPECT_EQ(backend_->window("markdown-x")->show_requests, 2);  // no show after a failed focus
  backend_->fail(HeadlessBackend::Op::Focus, std::nullopt);
  backend_->fail(HeadlessBackend::Op::Show, "no show");
  EXPECT_EQ(show_window(handle(), "markdown-x"), std::unexpected("Failed to show window: no show"s));
  // focus_window now gets past the focus step and fails on its show step.
  EXPECT_EQ(focus_window(handle(), "markdown-x"), std::unexpected("Failed to show window: no show"s));
  backend_->fail(HeadlessBackend::Op::EvalScript, "page gone");
  EXPECT_EQ(refresh_preview(handle(), "markdown-x"), std::unexpected("Failed to refresh preview: page gone"s));
}

TEST_F(CommandsTest, DialogOffersTheFiveFiltersAndAnswersTheChoice) {
  auto& dialog = backend_->headless_dialog();
  // No answer has been pushed yet, so the headless dialog behaves as cancelled.
  auto cancelled = run(open_file_dialog(handle()));
  // The outer layer is run's result and the inner one the command's expected; ** reaches the
  // optional path.
  ASSERT_TRUE(cancelled.has_value() && cancelled->has_value());
  EXPECT_EQ(**cancelled, std::optional<std::string>());
  dialog.push_answer("/notes/plan.md");
  auto chosen = run(open_file_dialog(handle()));
  ASSERT_TRUE(chosen.has_value() && chosen->has_value());
  EXPECT_EQ(**chosen, std::optional<std::string>("/notes/plan.md"));

  const auto requests = dialog.requests();
  // Both calls reached the dialog. The first request is enough to check the filters, since each
  // call builds them alike.
  ASSERT_EQ(requests.size(), 2u);
  std::vector<std::string> offered;
  for (const auto& f : requests[0].filters) {
    std::string row = f.name + ":";
    for (const auto& e : f.extensions) row += " " + e;
    offered.push_back(row);
  }
  EXPECT_EQ(offered, (std::vector<std::string>{"Supported: md markdown json yaml yml txt", "Markdown: md markdown",
                                               "JSON: json", "YAML: yaml yml", "Text: txt"}));
  EXPECT_FALSE(requests[0].title.has_value());
}

}  // namespace
}  // namespace tarnwick
