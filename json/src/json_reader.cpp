// parse_json_value: the strict grammar building an nlohmann value.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tarnwick/json.hpp>
#include "json_tokenizer.hpp"

namespace tarnwick::json {
namespace {

// Turns tokenizer callbacks into a Value: each open container is a Frame on stack_, and close pops
// it and hands it to its parent, or to result_ once the stack is empty.
class ValueSink {
 public:
  void open_array() { stack_.push_back({Value::array(), {}}); }
  void open_object() { stack_.push_back({Value::object(), {}}); }
  void close() {
    // The container is moved out before pop_back destroys its frame.
    Value done = std::move(stack_.back().container);
    stack_.pop_back();
    attach(std::move(done));
  }
  void key(std::string_view text, bool /*in_source*/) { stack_.back().key.assign(text); }
  void string(std::string_view text, bool /*in_source*/) { attach(Value(std::string(text))); }
  void number(const detail::Number& n) {
    switch (n.kind) {
      case detail::Number::Kind::Unsigned: attach(Value(n.u)); break;
      case detail::Number::Kind::Signed: attach(Value(n.i)); break;
      case detail::Number::Kind::Double: attach(Value(n.d)); break;
    }
  }
  void boolean(bool b) { attach(Value(b)); }
  void null() { attach(Value(nullptr)); }

  Value take() { return std::move(result_); }

 private:
  struct Frame {
    Value container;
    std::string key;  // the member key waiting for its value (objects only)
  };

  void attach(Value&& value) {
    if (stack_.empty()) {
      result_ = std::move(value);
      return;
    }
    Frame& top = stack_.back();
    if (top.container.is_object()) {
      // A later member with the same key replaces the earlier one.
      auto& members = top.container.get_ref<Value::object_t&>();
      // The key is moved into the map, so clear leaves it empty for the next member instead of in
      // an unspecified moved-from state.
      auto [it, inserted] = members.try_emplace(std::move(top.key));
      it->second = std::move(value);
      top.key.clear();
    } else {
      top.container.get_ref<Value::array_t&>().push_back(std::move(value));
    }
  }

  std::vector<Frame> stack_;
  Value result_;
};

}  // namespace

std::expected<Value, std::string> parse_json_value(std::string_view text) {
  ValueSink sink;
  // Tokenizer errors pass through as they are, and result_ is taken only after a full successful
  // run.
  if (auto r = detail::Tokenizer<ValueSink>(text, sink).run(); !r) return std::unexpected(r.error());
  return sink.take();
}

}  // namespace tarnwick::json
