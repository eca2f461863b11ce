/*
 * Watches files through Linux inotify, one detached background thread per watcher. Each path is
 * watched through a folder: a folder path reports all its entries, a file path is watched through
 * its parent folder and filtered by name. The watcher and its thread share a WatchState whose
 * mutex guards the targets, the callback and the flags. The thread polls the inotify descriptor
 * and an eventfd; the destructor sets stopped and signals the eventfd to end it. The callback is
 * released by whichever side finishes last: the destructor when no call is running, otherwise the
 * thread once that call returns.
 */
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <optional>
#include <mutex>
#include <thread>

#include "platform/io_error.hpp"
#include "platform/unique_fd.hpp"
#include "platform/watch.hpp"

namespace platform {

namespace fs = std::filesystem;

namespace {

// Covers content and metadata changes, renames, creation and deletion of entries, and removal or
// moving of the watched folder itself.
constexpr std::uint32_t kFolderMask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                      IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;

// One watched path: the folder watch it sits on, and the name filtered for (empty when the path
// is itself a folder, whose every entry is reported).
struct Target {
  fs::path path;
  std::string name;
};

// Shared by the watcher object and its thread; the thread keeps it alive until it ends.
struct WatchState {
  // Non-blocking, so a read with nothing queued fails with EAGAIN instead of stalling the thread.
  UniqueFd inotify_fd;
  UniqueFd stop_fd;

  std::mutex mutex;
  bool stopped = false;
  // Set while the callback runs without the lock, so the destructor knows not to destroy it.
  bool in_callback = false;
  WatchCallback callback;
  // inotify returns the same descriptor for a folder watched twice, so a file and its folder, or
  // two files in one folder, share one list.
  std::map<int, std::vector<Target>> targets;  // by watch descriptor
};

// The first matching bit decides: IN_MODIFY together with IN_CLOSE_WRITE gives Modify with
// Content, IN_CLOSE_WRITE alone gives Access, and masks such as IN_IGNORED alone give nullopt and
// are not delivered.
std::optional<WatchEvent> translate(const inotify_event& ev) {
  WatchEvent out;
  const std::uint32_t m = ev.mask;
  if (m & IN_MODIFY) {
    out.kind = WatchEvent::Kind::Modify;
    out.detail = WatchEvent::ModifyDetail::Content;
  } else if (m & IN_ATTRIB) {
    out.kind = WatchEvent::Kind::Modify;
    out.detail = WatchEvent::ModifyDetail::Metadata;
  } else if (m & (IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF)) {
    out.kind = WatchEvent::Kind::Modify;
    out.detail = WatchEvent::ModifyDetail::Name;
  } else if (m & IN_CREATE) {
    out.kind = WatchEvent::Kind::Create;
  } else if (m & (IN_DELETE | IN_DELETE_SELF)) {
    out.kind = WatchEvent::Kind::Remove;
  } else if (m & IN_CLOSE_WRITE) {
    out.kind = WatchEvent::Kind::Access;
  } else {
    return std::nullopt;
  }
  return out;
}

// The callback is called through a pointer without the lock, so it may call watch_path or
// unwatch_path; the pointer stays valid because the destructor does not move the callback while
// in_callback is set.
void deliver(WatchState& state, const WatchNotification& n) {
  WatchCallback* cb;
  {
    std::lock_guard lock(state.mutex);
    if (state.stopped || !state.callback) return;
    state.in_callback = true;
    cb = &state.callback;
  }
  try {
    (*cb)(n);
  } catch (...) {
    // A failing callback must not end the notification thread, or the process.
  }
  // If the watcher was destroyed during the call, the callback is moved out here and destroyed
  // when the function returns, after the lock is released.
  WatchCallback release;
  {
    std::lock_guard lock(state.mutex);
    state.in_callback = false;
    if (state.stopped) release = std::move(state.callback);
  }
}

void run_notifications(std::shared_ptr<WatchState> state) {
  // Aligned so each record can be read as an inotify_event in place.
  alignas(inotify_event) char buf[16 * 1024];
  pollfd fds[2] = {{state->inotify_fd.get(), POLLIN, 0}, {state->stop_fd.get(), POLLIN, 0}};
  for (;;) {
    const int r = ::poll(fds, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      deliver(*state, std::unexpected("waiting for file changes failed: " + last_io_error_text()));
      break;
    }
    // Any event on the eventfd, error bits included, ends the thread.
    if (fds[1].revents) break;
    if (!(fds[0].revents & POLLIN)) continue;
    const ssize_t len = ::read(state->inotify_fd.get(), buf, sizeof buf);
    if (len < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      deliver(*state, std::unexpected("reading file changes failed: " + last_io_error_text()));
      break;
    }
    for (ssize_t off = 0; off < len;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
      // Records vary in size: a header plus ev->len name bytes, padded with NULs, so the name is
      // read up to its terminator.
      off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      if (ev->mask & IN_Q_OVERFLOW) {
        deliver(*state, std::unexpected(std::string("the system dropped file-change events")));
        continue;
      }
      const std::string name = ev->len ? std::string(ev->name) : std::string();
      std::vector<fs::path> matched;
      {
        std::lock_guard lock(state->mutex);
        // Leaves the record loop; the check after it then ends the thread.
        if (state->stopped) break;
        auto it = state->targets.find(ev->wd);
        // Events for descriptors no longer in the map, such as unwatched ones, are skipped.
        if (it == state->targets.end()) continue;
        for (const auto& t : it->second) {
          // A folder target reports the child path, or itself for events without a name; a file
          // target matches on its exact name or when its folder itself goes away.
          if (t.name.empty())
            matched.push_back(name.empty() ? t.path : t.path / name);
          else if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF))
            matched.push_back(t.path);  // the folder holding the file went away
          else if (t.name == name)
            matched.push_back(t.path);
        }
        // IN_IGNORED means the kernel dropped the watch, so its targets cannot receive anything
        // more.
        if (ev->mask & IN_IGNORED) state->targets.erase(it);
      }
      if (matched.empty()) continue;
      auto event = translate(*ev);
      if (!event) continue;
      event->paths = std::move(matched);
      deliver(*state, *event);
    }
    {
      std::lock_guard lock(state->mutex);
      if (state->stopped) break;
    }
  }
  // Release the callback here unless the watcher's owner already took it.
  WatchCallback release;
  // Taking the lock orders this after the destructor, which may already have taken the callback,
  // leaving an empty one here.
  std::lock_guard lock(state->mutex);
  release = std::move(state->callback);
}

class InotifyWatcher final : public FileWatcher {
 public:
  explicit InotifyWatcher(std::shared_ptr<WatchState> state) : state_(std::move(state)) {
    // The thread gets its own reference, so the state outlives the watcher until the thread ends;
    // if starting it throws, create_file_watcher turns that into an error.
    std::thread(run_notifications, state_).detach();
  }

  ~InotifyWatcher() override {
    WatchCallback release;
    {
      std::lock_guard lock(state_->mutex);
      state_->stopped = true;
      // A callback that is running is released by the thread right after it returns.
      if (!state_->in_callback) release = std::move(state_->callback);
    }
    // The eventfd needs an 8-byte counter; the write result is ignored because the flag is already
    // set under the lock.
    const std::uint64_t one = 1;
    (void)!::write(state_->stop_fd.get(), &one, sizeof one);
  }

  std::expected<void, std::string> watch_path(const fs::path& path) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(last_io_error_text());
    const bool is_dir = S_ISDIR(st.st_mode);
    fs::path folder = is_dir ? path : path.parent_path();
    // A relative bare file name such as "notes.txt" has an empty parent, so the current folder is
    // watched.
    if (folder.empty()) folder = ".";
    // Adding a watch to a folder already watched returns its existing descriptor, so the target is
    // appended to that list; the same path added twice is kept once.
    const int wd = ::inotify_add_watch(state_->inotify_fd.get(), folder.c_str(), kFolderMask);
    if (wd < 0) return std::unexpected(last_io_error_text());
    std::lock_guard lock(state_->mutex);
    auto& list = state_->targets[wd];
    Target t{path, is_dir ? std::string() : path.filename().string()};
    for (const auto& existing : list)
      if (existing.path == t.path) return {};
    list.push_back(std::move(t));
    return {};
  }

  // Removes the first target with this path; the kernel watch goes only when its folder has no
  // target left, and the IN_IGNORED that follows finds no entry.
  std::expected<void, std::string> unwatch_path(const fs::path& path) override {
    std::lock_guard lock(state_->mutex);
    for (auto it = state_->targets.begin(); it != state_->targets.end(); ++it) {
      auto& list = it->second;
      for (auto t = list.begin(); t != list.end(); ++t) {
        if (t->path != path) continue;
        list.erase(t);
        if (list.empty()) {
          ::inotify_rm_watch(state_->inotify_fd.get(), it->first);
          state_->targets.erase(it);
        }
        return {};
      }
    }
    return std::unexpected("the path is not watched: " + path.string());
  }

 private:
  std::shared_ptr<WatchState> state_;
};

}  // namespace

// Both descriptors are made before the thread starts, so a failure there returns an error with no
// thread left running.
std::expected<std::unique_ptr<FileWatcher>, std::string> create_file_watcher(WatchCallback callback) {
  auto state = std::make_shared<WatchState>();
  state->inotify_fd.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!state->inotify_fd) return std::unexpected(last_io_error_text());
  state->stop_fd.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!state->stop_fd) return std::unexpected(last_io_error_text());
  state->callback = std::move(callback);
  try {
    return std::make_unique<InotifyWatcher>(std::move(state));
  } catch (const std::system_error& e) {
    return std::unexpected("could not start the notification thread: " + io_error_text(e.code()));
  }
}

}  // namespace platform
