/*
 * Keeps windows, the menu, dialog requests and opened addresses as in-memory records instead of
 * showing anything, so a test can drive an application and read back what it did. All backend
 * state sits behind one mutex, and the condition variable cv_ wakes both the run loop and the
 * wait_for_ helpers whenever jobs, scripts, events, page answers or the exit code change. While
 * run() turns a thread into the loop, post and on_main queue jobs there; before it starts and
 * after it ends they run the job at once on the caller. fail injects an error into one operation,
 * and hold_close keeps a window's close, and any exit, waiting until let_go releases it.
 */
#include "platform/headless.hpp"

#include <cmath>
#include <utility>

namespace platform {

// --- dialog and opener ---------------------------------------------------------------------------

void HeadlessDialog::open_file(OpenFileOptions options, std::function<void(std::optional<std::string>)> done) {
  // Stays empty when no answer was queued, so the callback then gets no path.
  std::optional<std::string> answer;
  {
    std::lock_guard lock(mutex_);
    // Every request is recorded, held or not, so requests() lists it either way.
    requests_.push_back(std::move(options));
    // While holding, the callback waits for release_pending instead of taking a queued answer;
    // queued answers stay for later opens.
    if (holding_) {
      pending_.push_back(std::move(done));
      return;
    }
    // Answers go first in, first out: push_answer("a") then push_answer("b") gives "a" to the
    // first open and "b" to the second.
    if (!answers_.empty()) {
      answer = std::move(answers_.front());
      answers_.pop_front();
    }
  }
  // Called after the lock is released, so the callback may open another dialog or push an answer
  // itself.
  done(std::move(answer));
}

void HeadlessDialog::message(std::string title, std::string text) {
  std::lock_guard lock(mutex_);
  messages_.emplace_back(std::move(title), std::move(text));
}

void HeadlessDialog::push_answer(std::optional<std::string> path) {
  std::lock_guard lock(mutex_);
  answers_.push_back(std::move(path));
}

void HeadlessDialog::set_holding(bool holding) {
  std::lock_guard lock(mutex_);
  holding_ = holding;
}

// Every callback held so far gets the same path; the list is swapped out under the lock and run
// outside it, so a callback that opens a new dialog while still holding is queued for a later
// release, not this one.
void HeadlessDialog::release_pending(std::optional<std::string> path) {
  std::vector<std::function<void(std::optional<std::string>)>> pending;
  {
    std::lock_guard lock(mutex_);
    pending.swap(pending_);
  }
  for (auto& done : pending) done(path);
}

std::vector<OpenFileOptions> HeadlessDialog::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::pair<std::string, std::string>> HeadlessDialog::messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

std::expected<void, std::string> HeadlessOpener::open_url(std::string_view url) {
  std::lock_guard lock(mutex_);
  // A set failure refuses every address without recording it, until fail_with(nullopt) clears it.
  if (fail_) return std::unexpected(*fail_);
  opened_.emplace_back(url);
  return {};
}

std::vector<std::string> HeadlessOpener::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

void HeadlessOpener::fail_with(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  fail_ = std::move(error);
}

// --- backend -------------------------------------------------------------------------------------

HeadlessBackend::HeadlessBackend() = default;
HeadlessBackend::~HeadlessBackend() = default;

void HeadlessBackend::set_primary_monitor(std::optional<Monitor> monitor) {
  std::lock_guard lock(mutex_);
  monitor_ = std::move(monitor);
}

void HeadlessBackend::set_monitor_error(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  monitor_error_ = std::move(error);
}

// The error is returned by that operation until a call with nullopt clears it.
void HeadlessBackend::fail(Op op, std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  if (error)
    failures_[op] = *error;
  else
    failures_.erase(op);
}

// Reads failures_ without locking: callers must already hold mutex_, as each caller here does.
std::optional<std::string> HeadlessBackend::failure(Op op) const {
  auto it = failures_.find(op);
  if (it == failures_.end()) return std::nullopt;
  return it->second;
}

std::optional<HeadlessWindowRecord> HeadlessBackend::window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> HeadlessBackend::labels() const {
  // A snapshot; a window closed after it returns may still be listed.
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [label, rec] : windows_) out.push_back(label);
  return out;
}

std::optional<Menu> HeadlessBackend::menu() const {
  std::lock_guard lock(mutex_);
  return menu_;
}

int HeadlessBackend::menu_installs() const {
  std::lock_guard lock(mutex_);
  return menu_installs_;
}

std::optional<int> HeadlessBackend::exit_requested() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

// Counts one window's emitted events with a matching name, rechecked on every cv_ notification; a
// window that does not exist yet keeps the wait going. Returns false on timeout.
bool HeadlessBackend::wait_for_events(std::string_view label, std::string_view event, std::size_t count,
                                      std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [&] {
    auto it = windows_.find(label);
    if (it == windows_.end()) return false;
    std::size_t n = 0;
    for (const auto& e : it->second.events) n += e.name == event;
    return n >= count;
  });
}

bool HeadlessBackend::wait_for_scripts(std::string_view label, std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [&] {
    auto it = windows_.find(label);
    return it != windows_.end() && it->second.scripts.size() >= count;
  });
}

void HeadlessBackend::on_main(std::function<void()> job) {
  std::unique_lock lock(mutex_);
  // Runs inline when no loop runs or when already on the loop thread; queueing from the loop
  // thread would wait on a job only that thread can run.
  if (!running_ || std::this_thread::get_id() == loop_thread_) {
    lock.unlock();
    job();
    return;
  }
  // Hand the job to the loop and wait for it, so a test sees its effects when this returns.
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  // The wrapper sets the promise once the job has run, which releases the waiting caller.
  jobs_.push_back([job = std::move(job), done] {
    job();
    done->set_value();
  });
  // Wakes run(), which waits on cv_ for a job or an exit code.
  cv_.notify_all();
  lock.unlock();
  finished.wait();
}

// The events pointer is read once under the lock and used after it is released; the answer comes
// back through the call's own reply callback.
std::future<HeadlessResponse> HeadlessBackend::deliver(std::string label, std::string command, CommandCall::Body body) {
  auto promise = std::make_shared<std::promise<HeadlessResponse>>();
  auto future = promise->get_future();
  BackendEvents* events;
  {
    std::lock_guard lock(mutex_);
    events = events_;
  }
  if (!events) {
    // With no application attached the future is ready at once with a failure whose text is a JSON
    // string.
    promise->set_value(HeadlessResponse{false, "\"the application is not running\""});
    return future;
  }
  // The reply callback holds the promise through its shared pointer and fulfils it whenever the
  // application answers.
  auto call = std::make_shared<CommandCall>(events->handle(), std::move(label), std::move(command), std::move(body),
                                            [promise](bool ok, JsonText json) {
                                              promise->set_value(HeadlessResponse{ok, std::move(json.text)});
                                            });
  post([events, call] { events->command(std::move(*call)); });
  return future;
}

// Unlike deliver, the answer arrives through answer_page: the call gets the next id and its
// promise is filed under that id before the call is posted, so even an immediate answer finds it.
std::future<HeadlessResponse> HeadlessBackend::invoke(std::string_view window_label, std::string_view command,
                                                      JsonValue args) {
  auto promise = std::make_shared<std::promise<HeadlessResponse>>();
  auto future = promise->get_future();
  BackendEvents* events;
  PageCall call{0, std::string(command), std::move(args)};
  {
    std::lock_guard lock(mutex_);
    events = events_;
    if (events) {
      // An id is taken only when an application is attached, so a refused call uses none.
      call.id = next_call_++;
      pending_calls_.emplace(call.id, promise);
    }
  }
  if (!events) {
    promise->set_value(HeadlessResponse{false, "\"the application is not running\""});
    return future;
  }
  post([events, label = std::string(window_label), call = std::move(call)]() mutable {
    events->page_call(label, std::move(call));
  });
  return future;
}

void HeadlessBackend::send_page_message(std::string_view window_label, std::string message) {
  BackendEvents* events;
  {
    std::lock_guard lock(mutex_);
    events = events_;
  }
  if (!events) return;
  post([events, label = std::string(window_label), message = std::move(message)] {
    events->page_message(label, message);
  });
}

std::vector<HeadlessBackend::PageAnswer> HeadlessBackend::page_answers() const {
  std::lock_guard lock(mutex_);
  return page_answers_;
}

// An answer whose id invoke issued fulfils that future and is not recorded; any other id, such as
// one from a message sent with send_page_message, is kept in page_answers_ for the test to read.
void HeadlessBackend::answer_page(std::string_view label, std::uint64_t id, bool ok, JsonText json) {
  std::shared_ptr<std::promise<HeadlessResponse>> promise;
  {
    std::lock_guard lock(mutex_);
    auto it = pending_calls_.find(id);
    if (it == pending_calls_.end()) {
      page_answers_.push_back({std::string(label), id, ok, std::move(json.text)});
      cv_.notify_all();
      return;
    }
    promise = std::move(it->second);
    pending_calls_.erase(it);
  }
  // Set outside the lock, so a thread woken by the future can use the backend at once.
  promise->set_value(HeadlessResponse{ok, json.text});
}

std::future<HeadlessResponse> HeadlessBackend::invoke_raw(std::string_view window_label, std::string_view command,
                                                          std::string bytes) {
  return deliver(std::string(window_label), std::string(command),
                 CommandCall::Body(std::in_place_index<1>, std::move(bytes)));
}

void HeadlessBackend::send_window_event(std::string_view label, const WindowEvent& event) {
  std::string l(label);
  // Goes through on_main, so the handler has finished when this returns.
  on_main([this, l, event] {
    BackendEvents* events;
    {
      std::lock_guard lock(mutex_);
      events = events_;
    }
    if (events) events->window_event(l, event);
  });
}

void HeadlessBackend::choose_menu_item(std::string_view id) {
  std::string i(id);
  on_main([this, i] {
    BackendEvents* events;
    {
      std::lock_guard lock(mutex_);
      events = events_;
    }
    if (events) events->menu_event(i);
  });
}

void HeadlessBackend::user_close(std::string_view label) {
  {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    // A window that holds its close only notes the request and closes when let_go releases it;
    // close_window itself never looks at holds_close.
    if (it != windows_.end() && it->second.holds_close) {
      it->second.close_waiting = true;
      return;
    }
  }
  (void)close_window(label);
}

void HeadlessBackend::hold_close(std::string_view label, bool holding) {
  // Releasing is let_go for this one window, so its waiting close and a held exit can proceed.
  if (!holding) return let_go({std::string(label)});
  std::lock_guard lock(mutex_);
  if (auto it = windows_.find(label); it != windows_.end()) it->second.holds_close = true;
}

// Releases every window at once, as if each page's time to answer had run out.
void HeadlessBackend::expire_close_bound() { let_go(labels()); }

void HeadlessBackend::let_go(const std::vector<std::string>& labels) {
  // close_window runs outside the lock, since it takes the lock itself and runs handlers; a label
  // already gone is skipped.
  for (const std::string& label : labels) {
    bool waiting = false;
    {
      std::lock_guard lock(mutex_);
      auto it = windows_.find(label);
      if (it == windows_.end()) continue;
      it->second.holds_close = false;
      waiting = std::exchange(it->second.close_waiting, false);
    }
    if (waiting) (void)close_window(label);
  }
  std::lock_guard lock(mutex_);
  // A held exit is granted once no window holds any longer; an exit code set meanwhile is kept.
  if (!exit_waiting_) return;
  for (const auto& [l, rec] : windows_) {
    if (rec.holds_close) return;
  }
  if (!exit_code_) exit_code_ = *exit_waiting_;
  exit_waiting_.reset();
  cv_.notify_all();
}

std::expected<void, std::string> HeadlessBackend::attach(BackendEvents& events, const AppContext&) {
  std::lock_guard lock(mutex_);
  // One application at a time; detach frees the backend for another.
  if (events_) return std::unexpected(std::string("the backend already serves an application"));
  events_ = &events;
  return {};
}

void HeadlessBackend::detach() {
  std::lock_guard lock(mutex_);
  events_ = nullptr;
}

int HeadlessBackend::run() {
  BackendEvents* events;
  {
    std::lock_guard lock(mutex_);
    running_ = true;
    loop_thread_ = std::this_thread::get_id();
    events = events_;
  }
  // ready runs outside the lock, so it may post or call on_main; both run inline, since
  // loop_thread_ is already this thread.
  if (events) events->ready();
  std::unique_lock lock(mutex_);
  for (;;) {
    // Queued jobs are drained first: the loop ends only once an exit code is set and no job waits.
    cv_.wait(lock, [&] { return exit_code_.has_value() || !jobs_.empty(); });
    if (jobs_.empty()) break;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    // The job runs unlocked, since jobs take the lock themselves.
    lock.unlock();
    job();
    lock.lock();
  }
  running_ = false;
  // Jobs that arrived with the exit still run, so no caller waits for ever.
  auto rest = std::move(jobs_);
  jobs_.clear();
  const int code = *exit_code_;
  lock.unlock();
  for (auto& job : rest) job();
  return code;
}

// The first code wins: a later request replaces neither a set exit code nor a held one. While any
// window holds its close the code only waits in exit_waiting_; request_exit(3) then
// request_exit(5) under a hold still ends with 3 once let_go releases it.
std::expected<void, std::string> HeadlessBackend::request_exit(int code) {
  std::lock_guard lock(mutex_);
  if (auto f = failure(Op::RequestExit)) return std::unexpected(*f);
  for (const auto& [label, rec] : windows_) {
    if (rec.holds_close && !exit_code_) {
      if (!exit_waiting_) exit_waiting_ = code;
      return {};
    }
  }
  if (!exit_code_) exit_code_ = code;
  cv_.notify_all();
  return {};
}

void HeadlessBackend::post(std::function<void()> job) {
  std::unique_lock lock(mutex_);
  // Before run starts and after it ends, the job runs at once on the caller's thread.
  if (!running_) {
    lock.unlock();
    job();
    return;
  }
  jobs_.push_back(std::move(job));
  cv_.notify_all();
}

std::expected<void, std::string> HeadlessBackend::create_window(const WindowSpec& spec) {
  std::lock_guard lock(mutex_);
  // An injected failure is reported before a duplicate label.
  if (auto f = failure(Op::CreateWindow)) return std::unexpected(*f);
  if (windows_.contains(spec.label))
    return std::unexpected("a window with the label `" + spec.label + "` already exists");
  HeadlessWindowRecord rec;
  // The whole spec is kept as given; title, size and visibility are copies the window operations
  // change.
  rec.spec = spec;
  rec.title = spec.title;
  rec.width = spec.width;
  rec.height = spec.height;
  rec.visible = spec.visible;
  windows_.emplace(spec.label, std::move(rec));
  return {};
}

bool HeadlessBackend::has_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  return windows_.contains(label);
}

std::vector<std::string> HeadlessBackend::window_labels() { return labels(); }

// Holds the lock for the rest of the calling function and binds rec to the window's record, so
// failure() calls after it run under the lock.
#define HEADLESS_FIND(label)                                                  \
  std::lock_guard lock(mutex_);                                               \
  auto it = windows_.find(label);                                             \
  if (it == windows_.end()) return std::unexpected(window_not_found_text(label)); \
  auto& rec = it->second

std::expected<std::string, std::string> HeadlessBackend::window_title(std::string_view label) {
  HEADLESS_FIND(label);
  // A missing window is reported before an injected failure.
  if (auto f = failure(Op::Title)) return std::unexpected(*f);
  return rec.title;
}

std::expected<void, std::string> HeadlessBackend::set_window_title(std::string_view label, std::string_view title) {
  HEADLESS_FIND(label);
  rec.title = title;
  return {};
}

std::expected<void, std::string> HeadlessBackend::show_window(std::string_view label) {
  HEADLESS_FIND(label);
  // Counted before the failure check, so a refused show still appears in show_requests.
  ++rec.show_requests;
  if (auto f = failure(Op::Show)) return std::unexpected(*f);
  rec.visible = true;
  return {};
}

std::expected<void, std::string> HeadlessBackend::hide_window(std::string_view label) {
  HEADLESS_FIND(label);
  rec.visible = false;
  // Hiding also drops the window's focus.
  rec.focused = false;
  return {};
}

std::expected<void, std::string> HeadlessBackend::focus_window(std::string_view label) {
  HEADLESS_FIND(label);
  ++rec.focus_requests;
  if (auto f = failure(Op::Focus)) return std::unexpected(*f);
  // Focus is exclusive: every other window loses it.
  for (auto& [l, other] : windows_) other.focused = false;
  rec.focused = true;
  return {};
}

std::expected<bool, std::string> HeadlessBackend::is_window_visible(std::string_view label) {
  HEADLESS_FIND(label);
  return rec.visible;
}

std::expected<PhysicalSize, std::string> HeadlessBackend::window_inner_size(std::string_view label) {
  HEADLESS_FIND(label);
  // Logical size times the primary monitor's scale, rounded: 400.3 by 300 at scale 2 gives 801 by
  // 600; with no monitor the scale is 1.
  const double scale = monitor_ ? monitor_->scale_factor : 1.0;
  return PhysicalSize{static_cast<std::uint32_t>(std::lround(rec.width * scale)),
                      static_cast<std::uint32_t>(std::lround(rec.height * scale))};
}

std::expected<void, std::string> HeadlessBackend::eval_script(std::string_view label, std::string_view script) {
  HEADLESS_FIND(label);
  if (auto f = failure(Op::EvalScript)) return std::unexpected(*f);
  // Only recorded, and notified for wait_for_scripts; nothing runs.
  rec.scripts.emplace_back(script);
  cv_.notify_all();
  return {};
}

std::expected<void, std::string> HeadlessBackend::emit_to_page(std::string_view label, std::string_view event,
                                                               const JsonText& payload,
                                                               std::span<const std::uint64_t> listeners) {
  HEADLESS_FIND(label);
  if (auto f = failure(Op::Emit)) return std::unexpected(*f);
  // An empty listener list is recorded too.
  rec.events.push_back({std::string(event), payload.text, {listeners.begin(), listeners.end()}});
  cv_.notify_all();
  return {};
}

#undef HEADLESS_FIND

std::expected<void, std::string> HeadlessBackend::close_window(std::string_view label) {
  std::string l(label);
  // The label is checked on the calling thread; the close itself runs on the loop, which this
  // waits for.
  if (!has_window(l)) return std::unexpected(window_not_found_text(l));
  on_main([this, l] {
    BackendEvents* events;
    {
      std::lock_guard lock(mutex_);
      events = events_;
    }
    // The window is still listed while its close request is handled.
    WindowEvent event;
    event.kind = WindowEvent::Kind::CloseRequested;
    if (events) events->window_event(l, event);
    bool last = false;
    {
      std::lock_guard lock(mutex_);
      // A handler that already removed the window, by closing it itself, leaves nothing to erase,
      // so no second Destroyed event is sent.
      if (windows_.erase(l) == 0) return;
      last = windows_.empty();
    }
    event.kind = WindowEvent::Kind::Destroyed;
    if (events) events->window_event(l, event);
    // Closing the last window ends the run with 0 unless an exit code is already set; held closes
    // are not waited for.
    if (last) {
      std::lock_guard lock(mutex_);
      if (!exit_code_) exit_code_ = 0;
      cv_.notify_all();
    }
  });
  return {};
}

std::expected<void, std::string> HeadlessBackend::set_menu(const Menu& menu) {
  std::lock_guard lock(mutex_);
  if (auto f = failure(Op::SetMenu)) return std::unexpected(*f);
  menu_ = menu;
  ++menu_installs_;
  return {};
}

std::expected<std::optional<Monitor>, std::string> HeadlessBackend::primary_monitor() {
  std::lock_guard lock(mutex_);
  // An injected failure comes first, then a set monitor error, then the monitor, which may be
  // none.
  if (auto f = failure(Op::Monitor)) return std::unexpected(*f);
  if (monitor_error_) return std::unexpected(*monitor_error_);
  return monitor_;
}

}  // namespace platform
