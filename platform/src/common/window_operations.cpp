// The window operations that the window interface of every backend answers: the list of
// windows, and a window's title, visibility and close. The backends supply the others.
#include "common/app_core.hpp"
#include "common/operations.hpp"

namespace platform {

namespace {

// The label of the window the call names, once it exists; answers the call when it does not.
std::optional<std::string> target(AppCore& core, CommandCall& call) {
  auto label = text_argument(call, "label");
  if (!label) return std::nullopt;
  if (!core.backend().has_window(*label)) {
    call.reject_text(window_not_found_text(*label));
    return std::nullopt;
  }
  return label;
}

template <class T>
void answer(CommandCall& call, const std::expected<T, std::string>& result) {
  if (!result) return call.reject_text(result.error());
  if constexpr (std::is_void_v<T>) {
    call.resolve(JsonValue(nullptr));
  } else {
    call.resolve(JsonValue(*result));
  }
}

void window_title(AppCore& core, CommandCall& call) {
  if (auto label = target(core, call)) answer(call, core.backend().window_title(*label));
}

void window_is_visible(AppCore& core, CommandCall& call) {
  if (auto label = target(core, call)) answer(call, core.backend().is_window_visible(*label));
}

void window_set_title(AppCore& core, CommandCall& call) {
  auto title = text_argument(call, "title");
  if (!title) return;
  if (auto label = target(core, call)) answer(call, core.backend().set_window_title(*label, *title));
}

void window_close(AppCore& core, CommandCall& call) {
  auto label = target(core, call);
  if (!label) return;
  // Answer first: the page that asks may be the one that goes away.
  call.resolve(JsonValue(nullptr));
  (void)core.backend().close_window(*label);
}

void window_list(AppCore& core, CommandCall& call) {
  JsonValue list = JsonValue::array();
  for (const std::string& label : core.backend().window_labels()) list.push_back(label);
  call.resolve(list);
}

}  // namespace

void add_window_operations(OperationTable& table) {
  table.emplace("window.title", window_title);
  table.emplace("window.is_visible", window_is_visible);
  table.emplace("window.set_title", window_set_title);
  table.emplace("window.close", window_close);
  table.emplace("window.list", window_list);
}

}  // namespace platform
