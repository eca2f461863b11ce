// The event facility: pages listen for events by name and send events to every window or one.
#include "common/app_core.hpp"
#include "common/event_listeners.hpp"
#include "common/operations.hpp"

namespace platform {

// Ids come from one counter shared by all windows and are never reused. The inner map is keyed by
// id, so iterating it gives the listeners in the order they were added.
std::uint64_t PageListeners::add(const std::string& label, std::string event) {
  std::lock_guard lock(mutex_);
  const std::uint64_t id = next_++;
  by_window_[label].emplace(id, std::move(event));
  return id;
}

// The id is looked up only under the given window, so a page cannot remove another window's
// listener. An unknown id gives false.
bool PageListeners::remove(const std::string& label, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto it = by_window_.find(label);
  return it != by_window_.end() && it->second.erase(id) > 0;
}

// Scans all of the window's listeners and keeps those whose event name matches exactly.
std::vector<std::uint64_t> PageListeners::of(std::string_view label, std::string_view event) const {
  std::lock_guard lock(mutex_);
  std::vector<std::uint64_t> ids;
  auto it = by_window_.find(label);
  if (it == by_window_.end()) return ids;
  for (const auto& [id, name] : it->second) {
    if (name == event) ids.push_back(id);
  }
  return ids;
}

void PageListeners::forget(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (auto it = by_window_.find(label); it != by_window_.end()) by_window_.erase(it);
}

namespace {

// A missing payload, or one that cannot be read such as from a bytes body, is sent as JSON null
// rather than failing the call.
JsonText payload_of(const CommandCall& call) {
  auto payload = call.optional_value("payload");
  if (!payload || !*payload) return JsonText::null();
  return JsonText::from(**payload);
}

// text_argument has already rejected the call when it gives nothing, so the bare returns here
// leave the call answered. The page receives the new listener id.
void event_listen(AppCore& core, CommandCall& call) {
  auto event = text_argument(call, "event");
  if (!event) return;
  if (auto valid = validate_event_name(*event); !valid) return call.reject_text(valid.error());
  call.resolve(JsonValue(core.page_listeners().add(call.window_label(), *event)));
}

void event_unlisten(AppCore& core, CommandCall& call) {
  auto id = call.optional_value("id");
  if (!id) return call.reject_text(id.error());
  // The id must be a non-negative JSON integer. Removing an id that is unknown still resolves with
  // null.
  if (!*id || !(*id)->is_number_unsigned()) return call.reject_text(call.rejection("id", "expected a listener id"));
  core.page_listeners().remove(call.window_label(), (*id)->get<std::uint64_t>());
  call.resolve(JsonValue(nullptr));
}

void event_emit(AppCore& core, CommandCall& call) {
  auto event = text_argument(call, "event");
  if (!event) return;
  auto sent = core.handle().emit_to_all(*event, payload_of(call));
  if (!sent) return call.reject_text(sent.error());
  call.resolve(JsonValue(nullptr));
}

// Sends the event only to the window whose label is "target"; an error from the handle, for
// example for an unknown target, rejects the call.
void event_emit_to(AppCore& core, CommandCall& call) {
  auto event = text_argument(call, "event");
  if (!event) return;
  auto target = text_argument(call, "target");
  if (!target) return;
  auto sent = core.handle().emit_to_window(*target, *event, payload_of(call));
  if (!sent) return call.reject_text(sent.error());
  call.resolve(JsonValue(nullptr));
}

}  // namespace

void add_event_operations(OperationTable& table) {
  table.emplace("event.listen", event_listen);
  table.emplace("event.unlisten", event_unlisten);
  table.emplace("event.emit", event_emit);
  table.emplace("event.emit_to", event_emit_to);
}

}  // namespace platform
