/*
 * CommandCall carries one page call: the window label, the operation name, a body that is either a
 * JSON value or raw bytes, and a response callback. Every answer goes through answer(), which
 * hands the result to the callback at most once, and resolve and reject both funnel into it. A
 * move passes the duty to answer to the new object, and a destructor or move-assignment that drops
 * an unanswered call fails it so the page is not left waiting. The argument readers layer on
 * optional_value and return std::expected, with error texts built by rejection and
 * describe_json_value.
 */
#include <limits>

#include "platform/app.hpp"

namespace platform {

// Names a value's JSON type, and the value itself for scalars, for use in argument errors; for
// example the integer 7 gives "integer 7", while arrays and objects give only "sequence" or "map"
// without their contents.
std::string describe_json_value(const JsonValue& value) {
  std::string out;
  switch (value.type()) {
    case JsonValue::value_t::string:
      out = "string ";
      tarnwick::json::append_json_string(out, value.get_ref<const std::string&>());
      return out;
    case JsonValue::value_t::number_integer:
      return "integer " + std::to_string(value.get<std::int64_t>());
    // Unsigned numbers have their own case so that values above the int64 maximum print as they
    // are instead of wrapping negative.
    case JsonValue::value_t::number_unsigned:
      return "integer " + std::to_string(value.get<std::uint64_t>());
    case JsonValue::value_t::number_float:
      out = "floating point ";
      tarnwick::json::append_json_double(out, value.get<double>());
      return out;
    case JsonValue::value_t::boolean:
      return value.get<bool>() ? "boolean true" : "boolean false";
    case JsonValue::value_t::null:
      return "null";
    case JsonValue::value_t::array:
      return "sequence";
    case JsonValue::value_t::object:
      return "map";
    default:
      return "value";
  }
}

CommandCall::CommandCall(AppHandle app, std::string window_label, std::string name, Body body, ResponseFn respond,
                         std::string capability)
    : app_(std::move(app)),
      window_label_(std::move(window_label)),
      name_(std::move(name)),
      body_(std::move(body)),
      respond_(std::move(respond)),
      capability_(std::move(capability)) {}

// The source keeps no callback and counts as answered, so its destructor cannot send a second
// answer for the same call.
CommandCall::CommandCall(CommandCall&& other) noexcept
    : app_(other.app_),
      window_label_(std::move(other.window_label_)),
      name_(std::move(other.name_)),
      body_(std::move(other.body_)),
      respond_(std::move(other.respond_)),
      capability_(std::move(other.capability_)),
      answered_(other.answered_) {
  other.respond_ = nullptr;
  other.answered_ = true;
}

CommandCall& CommandCall::operator=(CommandCall&& other) noexcept {
  if (this != &other) {
    // A call this object still owes an answer is failed before its fields are overwritten;
    // otherwise its callback would be dropped and the page would wait for ever.
    if (!answered_ && respond_) answer(false, JsonText::string("command " + name_ + " ended without an answer"));
    app_ = other.app_;
    window_label_ = std::move(other.window_label_);
    name_ = std::move(other.name_);
    body_ = std::move(other.body_);
    respond_ = std::move(other.respond_);
    capability_ = std::move(other.capability_);
    answered_ = other.answered_;
    // Disarms the source, as in the move constructor.
    other.respond_ = nullptr;
    other.answered_ = true;
  }
  return *this;
}

// Exceptions from the callback are swallowed because a destructor that throws during unwinding
// ends the program.
CommandCall::~CommandCall() {
  if (!answered_ && respond_) {
    try {
      answer(false, JsonText::string("command " + name_ + " ended without an answer"));
    } catch (...) {
    }
  }
}

// answered_ is set and the callback moved out before it runs, so an answer made from inside the
// callback returns early and the callback runs at most once.
void CommandCall::answer(bool ok, const JsonText& json) {
  if (answered_) return;
  answered_ = true;
  if (respond_) {
    auto fn = std::move(respond_);
    respond_ = nullptr;
    fn(ok, json);
  }
}

void CommandCall::resolve(const JsonText& result) { answer(true, result); }
void CommandCall::reject(const JsonText& error) { answer(false, error); }
bool CommandCall::answered() const { return answered_; }

// For example, key "path" on command "path.basename" with cause "x" gives: invalid args `path` for
// command `path.basename`: x.
std::string CommandCall::rejection(std::string_view key, std::string_view cause) const {
  return "invalid args `" + std::string(key) + "` for command `" + name_ + "`: " + std::string(cause);
}

// A raw-bytes body is an error. Arguments that are not an object, or that lack the key, give
// nullptr, which is not an error. A present key gives a pointer into body_ that stays valid while
// this call and its body live.
std::expected<const JsonValue*, std::string> CommandCall::optional_value(std::string_view key) const {
  if (is_raw())
    return std::unexpected(rejection(key, "command " + name_ + " expected a value for key " + std::string(key) +
                                              " but the IPC call used a bytes payload"));
  const auto& args = std::get<JsonValue>(body_);
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  if (it == args.end()) return nullptr;
  return &*it;
}

// Only an absent key becomes an error here; a key present with JSON null passes, and the typed
// readers reject it.
std::expected<const JsonValue*, std::string> CommandCall::required(std::string_view key) const {
  auto v = optional_value(key);
  if (!v) return v;
  if (*v == nullptr)
    return std::unexpected(
        rejection(key, "command " + name_ + " missing required key " + std::string(key)));
  return v;
}

std::expected<std::string, std::string> CommandCall::text(std::string_view key) const {
  auto v = required(key);
  if (!v) return std::unexpected(std::move(v.error()));
  if (!(*v)->is_string()) return std::unexpected(rejection(key, "invalid type: " + describe_json_value(**v) + ", expected a string"));
  return (*v)->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> CommandCall::optional_text(std::string_view key) const {
  auto v = optional_value(key);
  if (!v) return std::unexpected(std::move(v.error()));
  // A missing key and an explicit null both read as no text.
  if (*v == nullptr || (*v)->is_null()) return std::optional<std::string>{};
  if (!(*v)->is_string()) return std::unexpected(rejection(key, "invalid type: " + describe_json_value(**v) + ", expected a string"));
  return std::optional<std::string>((*v)->get<std::string>());
}

// The JSON reader stores non-negative integers as unsigned and negative ones as signed, so both
// are checked. For example, -1 or 4294967296 fall through to "invalid value", while 1.5 or "1"
// fail as "invalid type".
std::expected<std::uint32_t, std::string> CommandCall::u32(std::string_view key) const {
  auto v = required(key);
  if (!v) return std::unexpected(std::move(v.error()));
  const JsonValue& j = **v;
  if (j.is_number_unsigned()) {
    const auto n = j.get<std::uint64_t>();
    if (n <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(n);
  } else if (j.is_number_integer()) {
    const auto n = j.get<std::int64_t>();
    if (n >= 0 && n <= std::int64_t{std::numeric_limits<std::uint32_t>::max()}) return static_cast<std::uint32_t>(n);
  } else {
    return std::unexpected(rejection(key, "invalid type: " + describe_json_value(j) + ", expected u32"));
  }
  // Reached only for an integer outside 0..4294967295.
  return std::unexpected(rejection(key, "invalid value: " + describe_json_value(j) + ", expected u32"));
}

// Only JSON booleans are accepted; 0 and 1 are rejected.
std::expected<bool, std::string> CommandCall::flag(std::string_view key) const {
  auto v = required(key);
  if (!v) return std::unexpected(std::move(v.error()));
  if (!(*v)->is_boolean()) return std::unexpected(rejection(key, "invalid type: " + describe_json_value(**v) + ", expected a boolean"));
  return (*v)->get<bool>();
}

}  // namespace platform
