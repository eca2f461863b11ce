/*
 * Keeps a JSON object file as an in-memory map from keys to values, guarded by one mutex, and
 * writes it back by replacing the whole file. A Store reads its file once at construction; a
 * missing, unreadable or non-object file gives an empty map rather than an error. Every mutating
 * call sets changed_, and save_if_changed writes only while that flag is set, clearing it only
 * after a successful write. StoreCollection hands out one shared Store per normalized path,
 * resolving relative names against an application data folder.
 */
#include "platform/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/io_error.hpp"
#include "platform/unique_fd.hpp"

namespace platform {

namespace fs = std::filesystem;

namespace {

// An open failure, a read error, a parse failure or a top-level value that is not an object each
// yield an empty map, so such a file is replaced by the next save.
std::map<std::string, JsonValue, std::less<>> read_store_file(const fs::path& file) {
  std::map<std::string, JsonValue, std::less<>> values;
  std::ifstream in(file, std::ios::binary);
  if (!in) return values;
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return values;
  auto parsed = tarnwick::json::parse_json_value(buf.str());
  if (!parsed || !parsed->is_object()) return values;
  for (auto& [k, v] : parsed->items()) values.emplace(k, v);
  return values;
}

// Loops because write may accept only part of the data; EINTR retries, and on other errors errno
// is left for the caller to report.
bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string temp_name_for(const fs::path& file) {
  static thread_local std::mt19937_64 rng(std::random_device{}());
  // The name is hidden, tied to the target and unique per process and thread: "config.json" in
  // process 4242 becomes ".config.json.tmp-4242-" plus a number below 1000000007. A collision
  // still cannot clobber a file, since the open uses O_EXCL.
  return std::string(".") + file.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(rng() % 1000000007);
}

// Writes `text` to a temporary file beside `file`, flushes it to disk and renames it over `file`.
std::expected<void, std::string> replace_file_atomically(const fs::path& file, std::string_view text) {
  // A bare file name is written in the current folder.
  const fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected("could not create the folder " + dir.string() + ": " + io_error_text(ec));

  // Keep the permissions of a file that is already there.
  mode_t mode = 0644;
  struct stat st {};
  // Masking with 07777 keeps the permission and special bits and drops the file type bits; a new
  // file gets 0644 less the process umask.
  if (::stat(file.c_str(), &st) == 0) mode = st.st_mode & 07777;

  const fs::path temp = dir / temp_name_for(file);
  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (!fd) return std::unexpected("could not write " + file.string() + ": " + last_io_error_text());
  // The error number is taken as a parameter because closing and unlinking may change errno.
  auto fail = [&](int err) {
    fd.reset();
    ::unlink(temp.c_str());
    return std::unexpected("could not write " + file.string() + ": " + io_error_text(err));
  };
  if (!write_all(fd.get(), text)) return fail(errno);
  if (::fsync(fd.get()) != 0) return fail(errno);
  // Closing can report a deferred write error; the descriptor is already closed then, so only the
  // temporary file is removed.
  if (const int err = fd.close(); err != 0) {
    ::unlink(temp.c_str());
    return std::unexpected("could not write " + file.string() + ": " + io_error_text(err));
  }
  // rename replaces file in one step, so readers see either the old or the new contents; errno is
  // saved before unlink can change it.
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return std::unexpected("could not write " + file.string() + ": " + io_error_text(err));
  }
  // Make the rename itself durable; a failure here does not undo a completed save.
  if (UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); folder) (void)::fsync(folder.get());
  return {};
}

}  // namespace

// values_ is loaded from file_, which relies on file_ being declared before values_.
Store::Store(fs::path file) : file_(std::move(file)), values_(read_store_file(file_)) {}

// Returns a copy, so the caller's value is unaffected by later changes.
std::optional<JsonValue> Store::get(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void Store::set(std::string key, JsonValue value) {
  std::lock_guard lock(mutex_);
  values_.insert_or_assign(std::move(key), std::move(value));
  changed_ = true;
}

// A missing key leaves changed_ untouched, so it causes no write.
bool Store::remove(std::string_view key) {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return false;
  values_.erase(it);
  changed_ = true;
  return true;
}

bool Store::has(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return values_.find(key) != values_.end();
}

// Keys come out in sorted order, since the map is ordered.
std::vector<std::string> Store::keys() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [k, v] : values_) out.push_back(k);
  return out;
}

void Store::clear() {
  std::lock_guard lock(mutex_);
  values_.clear();
  changed_ = true;
}

JsonValue Store::entries() const {
  std::lock_guard lock(mutex_);
  JsonValue obj = JsonValue::object();
  for (const auto& [k, v] : values_) obj[k] = v;
  return obj;
}

std::expected<void, std::string> Store::save() const {
  // The lock is held across the write so that two saves never interleave their files.
  std::lock_guard lock(mutex_);
  return save_locked();
}

std::expected<void, std::string> Store::save_if_changed() const {
  std::lock_guard lock(mutex_);
  if (!changed_) return {};
  return save_locked();
}

// The caller must hold mutex_. changed_ is cleared only when the write succeeds, so a failed save
// is tried again by the next save_if_changed; a serialization error leaves the file untouched.
std::expected<void, std::string> Store::save_locked() const {
  JsonValue obj = JsonValue::object();
  for (const auto& [k, v] : values_) obj[k] = v;
  auto text = tarnwick::json::write_json_pretty(obj);
  if (!text) return std::unexpected("could not write the store: " + text.error());
  auto written = replace_file_atomically(file_, *text);
  if (written) changed_ = false;
  return written;
}

StoreCollection::StoreCollection(std::expected<fs::path, std::string> data_dir) : data_dir_(std::move(data_dir)) {}

// Absolute names ignore the data folder, relative ones fail when it is unknown. Normalizing makes
// "a/../b.json" and "b.json" share one Store; symbolic links are not resolved. A new Store reads
// its file while the collection lock is held.
std::expected<std::shared_ptr<Store>, std::string> StoreCollection::open(std::string_view file_name) {
  fs::path name(file_name);
  fs::path full;
  if (name.is_absolute()) {
    full = name;
  } else {
    if (!data_dir_) return std::unexpected(data_dir_.error());
    full = *data_dir_ / name;
  }
  full = full.lexically_normal();
  std::lock_guard lock(mutex_);
  auto it = stores_.find(full);
  if (it != stores_.end()) return it->second;
  auto store = std::make_shared<Store>(full);
  stores_.emplace(full, store);
  return store;
}

// Pointers are copied under the lock and saved outside it, so slow disk writes do not block open;
// one failed store does not stop the others.
std::vector<std::string> StoreCollection::save_all() {
  std::vector<std::shared_ptr<Store>> stores;
  {
    std::lock_guard lock(mutex_);
    for (auto& [p, s] : stores_) stores.push_back(s);
  }
  std::vector<std::string> errors;
  for (auto& s : stores)
    if (auto r = s->save_if_changed(); !r) errors.push_back(r.error());
  return errors;
}

// XDG_DATA_HOME counts only when set, non-empty and absolute; otherwise HOME=/home/u with
// identifier "app" gives /home/u/.local/share/app.
std::expected<fs::path, std::string> app_data_dir(std::string_view identifier) {
  if (identifier.empty()) return std::unexpected(std::string("the application identifier is empty"));
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / identifier;
  const char* home = std::getenv("HOME");
  if (home && *home) return fs::path(home) / ".local" / "share" / identifier;
  return std::unexpected(std::string("the application data folder cannot be determined: HOME is not set"));
}

}  // namespace platform
