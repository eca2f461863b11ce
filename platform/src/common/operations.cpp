/*
 * Dispatches framework operations by key. Each facility's add function puts its handlers into one
 * table, built once on first use as a function-local static. run_operation looks the key up in
 * that table first, then offers the call to the backend's native operations, and otherwise rejects
 * it as unsupported. The helpers read arguments, and text_argument rejects the call itself when
 * reading fails. The table's keys are string literals, which outlive the table.
 */
#include "common/operations.hpp"

#include "common/app_core.hpp"

namespace platform {

namespace {

const OperationTable& neutral_operations() {
  static const OperationTable table = [] {
    OperationTable t;
    add_app_operations(t);
    add_event_operations(t);
    add_opener_operations(t);
    add_path_operations(t);
    add_resources_operations(t);
    add_store_operations(t);
    add_window_operations(t);
    return t;
  }();
  return table;
}

}  // namespace

void run_operation(AppCore& core, CommandCall& call) {
  const auto& table = neutral_operations();
  // Each operation is responsible for answering the call.
  if (auto it = table.find(call.name()); it != table.end()) return it->second(core, call);
  if (core.backend().native_operations().run(call)) return;
  call.reject_text("Command " + call.name() + " is not supported on this platform");
}

std::optional<std::string> text_argument(CommandCall& call, std::string_view key) {
  auto value = call.text(key);
  if (!value) {
    call.reject_text(value.error());
    return std::nullopt;
  }
  return std::move(*value);
}

std::string optional_string(const CommandCall& call, std::string_view key) {
  auto v = call.optional_value(key);
  return v && *v && (*v)->is_string() ? (*v)->get<std::string>() : std::string();
}

// Always rejects, since nothing this platform gives a page is a resource.
void add_resources_operations(OperationTable& table) {
  // Nothing this platform hands to pages is a resource, so no id names one.
  table.emplace("resources.close", [](AppCore&, CommandCall& call) { call.reject_text("No resource with that id"); });
}

}  // namespace platform
