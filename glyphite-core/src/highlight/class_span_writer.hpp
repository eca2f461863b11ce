// The class-span HTML writer: a sink of the tokenizer that writes each token escaped inside
// nested spans, one per scope. Spans stay open across tokens and lines while the scope node is
// the same, so a scope that covers many tokens is one span, and an empty span is never written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "highlight/scope_stack.hpp"
#include "highlight/tokenizer.hpp"

namespace glyphite::highlight {

class ClassSpanWriter final : public TokenSink {
 public:
  std::string out;

  void token(ScopeNode* node, std::string_view text) override;
  void close_all();

  // For output written in chunks. Takes `root`'s span as opened by earlier output.
  void assume_open(ScopeNode* root);
  // When `root` is the outermost open span, closes every span inside it now, as the next token
  // of a line in the root state would (the bytes are the same); false, writing nothing, otherwise.
  bool close_down_to(const ScopeNode* root);

 private:
  std::vector<ScopeRef> open_;  // spans written and not yet closed, outermost first
  std::vector<ScopeNode*> opening_;
};

}  // namespace glyphite::highlight
