// YAML writer: the value tree as one block-style document through libyaml's emitter.
#include <yaml.h>

#include <memory>
#include <string>
#include <vector>

#include "glyphite/yaml.hpp"
#include "yaml/yaml_handles.hpp"
#include "yaml/yaml_scalar.hpp"

namespace glyphite::yaml {
namespace {

// libyaml's event initializers take non-const unsigned char pointers, and this function only casts
// the string's buffer.
yaml_char_t* bytes(const std::string& s) {
  return reinterpret_cast<yaml_char_t*>(const_cast<char*>(s.c_str()));
}

// This is the write handler for libyaml. It appends each chunk to the std::string passed as data,
// and returning 1 reports success.
int append_output(void* data, unsigned char* buffer, size_t size) {
  static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(buffer), size);
  return 1;
}

// Walks the value tree with an explicit stack of frames rather than recursion and emits libyaml
// events in document order. error_ keeps the reason for the first failure.
class Writer {
 public:
  std::expected<std::string, std::string> run(const Node& root);

 private:
  // Hands the event to the emitter, which takes ownership of it.
  bool emit(yaml_event_t& event, bool initialized) {
    if (!initialized) {
      error_ = "cannot build a YAML event (text that is not valid UTF-8?)";
      return false;
    }
    if (!yaml_emitter_emit(emitter_.get(), &event)) {
      error_ = emitter_->problem ? emitter_->problem : "the YAML emitter failed";
      return false;
    }
    return true;
  }
  bool scalar(const Node& node);
  bool open(const Node& node);

  // node points into the tree given to run, which must outlive the walk.
  struct Frame {
    const Node* node;
    std::size_t index = 0;  // next item, or next entry
    bool value_next = false;  // mapping: the current entry's key is written
  };

  YamlEmitter emitter_;
  std::string out_;
  std::string error_;
  std::vector<Frame> stack_;
};

bool Writer::scalar(const Node& node) {
  const std::string text = scalar_text(node);
  yaml_event_t event;
  // Non-string scalars stay plain so they read back as their type. Strings containing a newline
  // are requested in literal block style.
  int plain_implicit = 1;
  auto style = YAML_ANY_SCALAR_STYLE;
  if (node.is_string()) {
    // Without plain_implicit the emitter quotes the text, keeping "true" or "123" strings.
    plain_implicit = plain_keeps_string(text) ? 1 : 0;
    if (text.find('\n') != std::string::npos) style = YAML_LITERAL_SCALAR_STYLE;
  }
  const int ok = yaml_scalar_event_initialize(&event, nullptr, nullptr, bytes(text), static_cast<int>(text.size()),
                                              plain_implicit, 1, style);
  return emit(event, ok != 0);
}

bool Writer::open(const Node& node) {
  yaml_event_t event;
  if (node.is_sequence()) {
    const int ok = yaml_sequence_start_event_initialize(&event, nullptr, nullptr, 1, YAML_BLOCK_SEQUENCE_STYLE);
    if (!emit(event, ok != 0)) return false;
    stack_.push_back({&node});
    return true;
  }
  if (node.is_mapping()) {
    const int ok = yaml_mapping_start_event_initialize(&event, nullptr, nullptr, 1, YAML_BLOCK_MAPPING_STYLE);
    if (!emit(event, ok != 0)) return false;
    stack_.push_back({&node});
    return true;
  }
  return scalar(node);
}

std::expected<std::string, std::string> Writer::run(const Node& root) {
  if (!emitter_.ok()) return std::unexpected("out of memory");
  yaml_emitter_set_output(emitter_.get(), append_output, &out_);
  yaml_emitter_set_unicode(emitter_.get(), 1);
  yaml_emitter_set_indent(emitter_.get(), 2);
  yaml_emitter_set_width(emitter_.get(), -1);  // no folding of long lines
  yaml_emitter_set_break(emitter_.get(), YAML_LN_BREAK);

  yaml_event_t event;
  // Both start events use implicit markers, so no "---" is written. Each && stops the chain at the
  // first failure.
  bool ok = emit(event, yaml_stream_start_event_initialize(&event, YAML_UTF8_ENCODING) != 0) &&
            emit(event, yaml_document_start_event_initialize(&event, nullptr, nullptr, nullptr, 1) != 0) &&
            open(root);
  while (ok && !stack_.empty()) {
    // top refers into stack_, which open may grow and reallocate. For that reason every change to
    // top is made before open is called, including the index increment inside its argument.
    Frame& top = stack_.back();
    if (const auto* seq = std::get_if<Sequence>(&top.node->data)) {
      if (top.index == seq->size()) {
        stack_.pop_back();
        ok = emit(event, yaml_sequence_end_event_initialize(&event) != 0);
      } else {
        ok = open((*seq)[top.index++]);
      }
      continue;
    }
    // Only sequences and mappings are ever pushed, so any frame that is not a sequence is a
    // mapping.
    const auto& map = std::get<Mapping>(top.node->data);
    if (top.index == map.size()) {
      stack_.pop_back();
      ok = emit(event, yaml_mapping_end_event_initialize(&event) != 0);
    } else if (!top.value_next) {
      top.value_next = true;
      ok = open(map[top.index].key);
    } else {
      top.value_next = false;
      ok = open(map[top.index++].value);
    }
  }
  // These run only if everything before them succeeded. The implicit document end writes no "...".
  ok = ok && emit(event, yaml_document_end_event_initialize(&event, 1) != 0) &&
       emit(event, yaml_stream_end_event_initialize(&event) != 0);
  if (!ok) return std::unexpected(error_);
  return std::move(out_);
}

}  // namespace

std::expected<std::string, std::string> write_yaml_text(const Node& value) { return Writer().run(value); }

}  // namespace glyphite::yaml
