/*
 * Turns one message text from a page into a call, a refusal or nothing, and builds the scripts
 * that settle calls and hand events to the page. AppCore::page_message sends a refusal straight
 * back through the backend and hands a call to page_call. page_call wraps it in a CommandCall
 * whose callback answers through the backend. Names that are not framework operations go to the
 * host's command handler unchecked, and framework operations run only when the capability lists
 * their key.
 */
#include "common/page_protocol.hpp"

#include <nlohmann/json.hpp>
#include <tarnwick/json.hpp>

#include "common/app_core.hpp"
#include "common/capability.hpp"
#include "common/operations.hpp"

namespace platform {

namespace {

// The id of a call from the start of its message, for answering one too large to parse.
std::optional<std::uint64_t> leading_id(std::string_view message) {
  // The id is recognised only as the very first key, with no spaces: `{"id":42,` gives 42 and
  // `{"id": 42` gives nothing. At most 16 digits are read, so id * 10 cannot overflow 64 bits.
  constexpr std::string_view prefix = "{\"id\":";
  if (!message.starts_with(prefix)) return std::nullopt;
  std::uint64_t id = 0;
  std::size_t i = prefix.size();
  if (i >= message.size() || message[i] < '0' || message[i] > '9') return std::nullopt;
  for (; i < message.size() && message[i] >= '0' && message[i] <= '9' && i < prefix.size() + 16; ++i) {
    id = id * 10 + std::uint64_t(message[i] - '0');
  }
  return id;
}

}  // namespace

PageMessage decode_page_message(std::string_view message) {
  // Size is checked before parsing, so an oversized message is never parsed.
  if (message.size() > kMaxPageMessageBytes) {
    if (auto id = leading_id(message)) return PageRefusal{*id, "The command call is too large to be read"};
    return std::monostate{};
  }
  // Parsing with exceptions disabled marks bad input as discarded instead of throwing.
  nlohmann::json parsed = nlohmann::json::parse(message, nullptr, false);
  if (parsed.is_discarded()) {
    // A call the page is waiting for is answered even when its arguments cannot be decoded (a
    // lone surrogate, a cut-off message); the strict reader says why.
    auto id = leading_id(message);
    if (!id) return std::monostate{};
    auto strict = tarnwick::json::parse_json_value(message);
    // If the strict reader accepts what the first parser refused, the cause falls back to a
    // general text.
    const std::string cause = strict ? std::string("malformed JSON") : std::move(strict.error());
    return PageRefusal{*id, "The command call cannot be read: " + cause};
  }
  if (!parsed.is_object()) return std::monostate{};
  auto id_it = parsed.find("id");
  // An id that is missing, negative or not an integer cannot be matched to a waiting call, so the
  // message is dropped.
  if (id_it == parsed.end() || !id_it->is_number_integer() || id_it->get<std::int64_t>() < 0) {
    return std::monostate{};
  }
  const std::uint64_t id = id_it->get<std::uint64_t>();
  auto cmd_it = parsed.find("cmd");
  // The id is known from here on, so later faults are answered as refusals instead of being
  // dropped.
  if (cmd_it == parsed.end() || !cmd_it->is_string()) return PageRefusal{id, "The command call names no command"};
  PageCall call;
  call.id = id;
  call.name = cmd_it->get<std::string>();
  // Without "args" the call keeps its default arguments.
  if (auto args_it = parsed.find("args"); args_it != parsed.end()) call.args = std::move(*args_it);
  return call;
}

// The script does nothing if the page has no bridge object. The json text is inserted unchanged
// and must already be valid JSON; for example id 7 with ok gives ...settle(7,true,<json>).
std::string settle_script(std::uint64_t id, bool ok, std::string_view json) {
  std::string script = "window.__TARNWICK_IPC__&&window.__TARNWICK_IPC__.settle(" + std::to_string(id) +
                       (ok ? ",true," : ",false,");
  script += json;
  script += ')';
  return script;
}

// Listener ids become a JSON array such as [3,9], and the event name is quoted as a JSON string.
std::string dispatch_script(std::span<const std::uint64_t> listeners, std::string_view event,
                            const JsonText& payload) {
  std::string ids;
  for (std::uint64_t id : listeners) {
    if (!ids.empty()) ids += ',';
    ids += std::to_string(id);
  }
  return "window.__TARNWICK_IPC__&&window.__TARNWICK_IPC__.dispatch([" + ids + "]," + JsonText::string(event).text +
         "," + payload.text + ")";
}

// --- routing -------------------------------------------------------------------------------------

void AppCore::page_message(const std::string& label, std::string_view message) {
  PageMessage decoded = decode_page_message(message);
  if (auto* refusal = std::get_if<PageRefusal>(&decoded)) {
    backend_->answer_page(label, refusal->id, false, JsonText::string(refusal->text));
  } else if (auto* call = std::get_if<PageCall>(&decoded)) {
    page_call(label, std::move(*call));
  }
}

void AppCore::page_call(const std::string& label, PageCall page_call) {
  // The callback holds only a weak pointer, so an answer that arrives after the core is gone is
  // dropped.
  std::weak_ptr<AppCore> weak = weak_from_this();
  const std::uint64_t id = page_call.id;
  CommandCall::ResponseFn respond = [weak, label, id](bool ok, JsonText json) {
    if (auto core = weak.lock()) core->backend().answer_page(label, id, ok, std::move(json));
  };
  // The call's access record is its operation key; the host's dispatcher only passes it on.
  std::string access = page_call.name;
  CommandCall call(handle(), label, std::move(page_call.name), CommandCall::Body(std::move(page_call.args)),
                   std::move(respond), std::move(access));
  // A name outside the framework's facilities goes to the host unchecked.
  if (!Capability::is_operation(call.name())) {
    command(std::move(call));
    return;
  }
  if (auto refused = capability_.refusal(call.name())) {
    call.reject_text(*refused);
    return;
  }
  // If the operation leaves the call unanswered, CommandCall's destructor fails it when this
  // function returns.
  guarded("framework operation", [&] { run_operation(*this, call); });
}

}  // namespace platform
