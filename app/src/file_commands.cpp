// read_file, write_file and is_writable. A save replaces the file through a temporary file in
// the same folder, so a save cut off half-way (full disk, killed process, size limit) leaves
// the previous content whole.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <utility>
#include <string_view>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include <platform/io_error.hpp>
#include <platform/unique_fd.hpp>

#include "file_commands.hpp"
#include "file_text.hpp"
#include "uuid.hpp"

namespace tarnwick {

namespace {

constexpr std::string_view kWriteFailed = "Failed to write file: ";
constexpr std::string_view kNotRegular = "not a regular file";
// Linux follows at most 40 symbolic links in one lookup; so do we.
constexpr int kMaxLinkHops = 40;

std::unexpected<std::string> write_failure(int err) {
  return std::unexpected(std::string(kWriteFailed) + platform::io_error_text(err));
}

// Writes every byte; false with `err` set on failure.
bool write_all(int fd, std::string_view bytes, int& err) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The old way: empty the file and write into it. Used where replacing the file would change
// what the user has (other hard links, a folder we may not write, an owner we cannot keep).
std::expected<void, std::string> write_in_place(const std::string& path, std::string_view content) {
  platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd) return write_failure(errno);
  int err = 0;
  if (!write_all(fd.get(), content, err)) return write_failure(err);
  if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != EROFS) return write_failure(errno);
  if (err = fd.close(); err != 0 && err != EINTR) return write_failure(err);
  return {};
}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The file that `path` finally names once its symbolic links are followed (the file may not
// exist yet); none for a loop of links or a link that cannot be read.
std::optional<std::string> final_target(const std::string& path) {
  std::string current = path;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return std::nullopt;
    target.resize(static_cast<std::size_t>(n));
    if (target.starts_with('/')) {
      current = std::move(target);
    } else {
      const std::size_t slash = current.rfind('/');
      current = slash == std::string::npos ? target : current.substr(0, slash + 1) + target;
    }
  }
  return std::nullopt;
}

void sync_folder(const std::string& folder) {
  // The rename is already done; a folder that cannot be flushed does not undo the save.
  platform::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) (void)::fsync(fd.get());
}

struct TempFile {
  std::string path;
  platform::UniqueFd fd;
};

// A new file beside the target with a name no one else uses; no fd, with errno set, on failure.
TempFile make_temp_file(const std::string& folder, mode_t mode) {
  TempFile temp;
  for (int attempt = 0; attempt < 8; ++attempt) {
    temp.path = folder + "/.tarnwick-" + uuid_to_hyphenated(new_uuid_v4()) + ".tmp";
    temp.fd.reset(::open(temp.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (temp.fd || errno != EEXIST) break;
  }
  return temp;
}

void discard(TempFile& temp) {
  temp.fd.reset();
  ::unlink(temp.path.c_str());
}

// Gives the temporary file the owner and permission bits of the file it replaces.
bool copy_owner_and_mode(int fd, const struct stat& original) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) return false;
  if ((now.st_uid != original.st_uid || now.st_gid != original.st_gid) &&
      ::fchown(fd, original.st_uid, original.st_gid) != 0)
    return false;
  // After the owner, since a change of owner clears the set-user and set-group bits.
  return ::fchmod(fd, original.st_mode & 07777) == 0;
}

// Gives the temporary file every extended attribute of the file it replaces: user attributes,
// POSIX ACLs (system.posix_acl_*) and security labels. False when one of them cannot be read
// or set, so the caller writes in place instead of dropping it.
bool copy_extended_attributes(int fd, const std::string& original) {
  std::vector<char> names;
  for (;;) {
    const ssize_t size = ::llistxattr(original.c_str(), nullptr, 0);
    if (size < 0) return errno == ENOTSUP;  // a file system without attributes has none to keep
    if (size == 0) return true;
    names.resize(static_cast<std::size_t>(size));
    const ssize_t got = ::llistxattr(original.c_str(), names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      break;
    }
    if (errno != ERANGE) return false;  // ERANGE: the list grew in between
  }
  std::vector<char> value;
  for (std::size_t at = 0; at < names.size();) {
    const char* name = names.data() + at;
    at += std::strlen(name) + 1;
    ssize_t size = 0;
    for (;;) {
      size = ::lgetxattr(original.c_str(), name, nullptr, 0);
      if (size < 0) break;
      value.resize(static_cast<std::size_t>(size));
      size = ::lgetxattr(original.c_str(), name, value.data(), value.size());
      if (size >= 0 || errno != ERANGE) break;
    }
    if (size < 0) {
      if (errno == ENODATA) continue;  // removed since the list was read
      return false;
    }
    if (::fsetxattr(fd, name, value.data(), static_cast<std::size_t>(size), 0) != 0) return false;
  }
  return true;
}

// Neither a regular file, a folder, nor missing: a pipe, socket or device.
bool is_special_file(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

}  // namespace

std::expected<std::string, std::string> read_file(const std::string& path) {
  // Pipes and devices are refused there: they would hold up the UI thread.
  return read_text_file(path);
}

std::expected<void, std::string> write_file(const std::string& path, const std::string& content) {
  if (is_special_file(path)) return std::unexpected(std::string(kWriteFailed) + std::string(kNotRegular));
  const auto target = final_target(path);
  if (!target) return write_in_place(path, content);

  struct stat original {};
  bool exists = ::stat(target->c_str(), &original) == 0;
  if (!exists && errno != ENOENT) return write_in_place(path, content);  // open reports the cause
  if (exists && (!S_ISREG(original.st_mode) || original.st_nlink > 1)) return write_in_place(path, content);
  // A file we may not write stays refused, even where the folder would let us replace it.
  if (exists && ::faccessat(AT_FDCWD, target->c_str(), W_OK, AT_EACCESS) != 0) return write_in_place(path, content);

  const std::string folder = folder_of(*target);
  TempFile temp = make_temp_file(folder, exists ? 0600 : 0666);
  if (!temp.fd) {
    const int err = errno;
    // Writing in place on a full disk would empty the document and then fail.
    if (err == ENOSPC || err == EDQUOT) return write_failure(err);
    return write_in_place(path, content);
  }
  if (exists && !(copy_owner_and_mode(temp.fd.get(), original) && copy_extended_attributes(temp.fd.get(), *target))) {
    discard(temp);
    return write_in_place(path, content);
  }

  int err = 0;
  if (!write_all(temp.fd.get(), content, err)) {
    discard(temp);
    return write_failure(err);
  }
  if (::fsync(temp.fd.get()) != 0 && errno != EINVAL) {
    err = errno;
    discard(temp);
    return write_failure(err);
  }
  if (err = temp.fd.close(); err != 0 && err != EINTR) {
    discard(temp);
    return write_failure(err);
  }
  if (::rename(temp.path.c_str(), target->c_str()) != 0) {
    err = errno;
    discard(temp);
    // A sticky folder, a file mounted over, or a folder we may not change: keep the old way.
    if (err == EPERM || err == EACCES || err == EBUSY || err == EXDEV) return write_in_place(path, content);
    return write_failure(err);
  }
  sync_folder(folder);
  return {};
}

std::expected<bool, std::string> is_writable(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected("Failed to get metadata: " + platform::last_io_error_text());
  // A file with none of its write permission bits set is the read-only file of this platform.
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

}  // namespace tarnwick
