// Owning handles for libyaml's parser, emitter and events: each is deleted exactly once, and only
// when it was initialised.
#pragma once

#include <yaml.h>

namespace glyphite::yaml {

class YamlParser {
 public:
  YamlParser() : ok_(yaml_parser_initialize(&parser_) != 0) {}
  ~YamlParser() {
    if (ok_) yaml_parser_delete(&parser_);
  }
  YamlParser(const YamlParser&) = delete;
  YamlParser& operator=(const YamlParser&) = delete;

  // False when libyaml could not set the parser up (out of memory).
  bool ok() const { return ok_; }
  yaml_parser_t* get() { return &parser_; }
  const yaml_parser_t& operator*() const { return parser_; }

 private:
  yaml_parser_t parser_{};
  bool ok_;
};

class YamlEmitter {
 public:
  YamlEmitter() : ok_(yaml_emitter_initialize(&emitter_) != 0) {}
  ~YamlEmitter() {
    if (ok_) yaml_emitter_delete(&emitter_);
  }
  YamlEmitter(const YamlEmitter&) = delete;
  YamlEmitter& operator=(const YamlEmitter&) = delete;

  bool ok() const { return ok_; }
  yaml_emitter_t* get() { return &emitter_; }
  const yaml_emitter_t* operator->() const { return &emitter_; }

 private:
  yaml_emitter_t emitter_{};
  bool ok_;
};

// An event the parser filled in; empty (nothing to delete) until then and after a failed parse.
class YamlEvent {
 public:
  YamlEvent() = default;
  ~YamlEvent() { yaml_event_delete(&event_); }
  YamlEvent(const YamlEvent&) = delete;
  YamlEvent& operator=(const YamlEvent&) = delete;

  // The next event of `parser`, replacing this one. False on a parse error; the event is then
  // empty.
  bool parse(yaml_parser_t* parser) {
    yaml_event_delete(&event_);
    if (yaml_parser_parse(parser, &event_)) return true;
    event_ = yaml_event_t{};  // libyaml leaves it unset on failure
    return false;
  }
  const yaml_event_t& operator*() const { return event_; }

 private:
  yaml_event_t event_{};
};

}  // namespace glyphite::yaml
