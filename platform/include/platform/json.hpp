// JSON as the application interface passes it.
#pragma once

#include <string>
#include <utility>

#include <tarnwick/json.hpp>

namespace platform {

using JsonValue = tarnwick::json::Value;

// JSON that is already written, for payloads and results whose member order matters (a value
// tree would sort the keys).
struct JsonText {
  std::string text;
  static JsonText from(const JsonValue& value) { return {tarnwick::json::write_json_compact(value)}; }
  static JsonText string(std::string_view s) {
    JsonText t;
    tarnwick::json::append_json_string(t.text, s);
    return t;
  }
  static JsonText null() { return {"null"}; }
};

}  // namespace platform
