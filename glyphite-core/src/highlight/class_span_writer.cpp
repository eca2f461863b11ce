/*
 * Writes tokens as HTML-escaped text inside nested class spans, one per scope node, keeping
 * `open_` as the spans already written. `token` closes spans down to the deepest open ancestor of
 * the token's node and opens the rest, outermost first.
 */
#include "highlight/class_span_writer.hpp"

#include <tarnwick/html_escape.hpp>

namespace glyphite::highlight {

void ClassSpanWriter::token(ScopeNode* node, std::string_view text) {
  if (open_.empty() || open_.back().get() != node) {
    // Find the deepest open span that is an ancestor of `node`.
    opening_.clear();
    ScopeNode* x = node;
    // A node counts as open only when the entry at its depth is that very node; nodes that are not
    // open are gathered innermost first.
    while (x && !(x->depth < open_.size() && open_[x->depth].get() == x)) {
      opening_.push_back(x);
      x = x->parent;
    }
    // E.g. a shared ancestor at depth 1 keeps the spans at depths 0 and 1; with none, every span
    // closes.
    std::size_t keep = x ? x->depth + 1 : 0;
    while (open_.size() > keep) {
      out += "</span>";
      open_.pop_back();
    }
    for (std::size_t i = opening_.size(); i-- > 0;) {
      out += opening_[i]->scope->open_tag;
      open_.emplace_back(opening_[i]);
    }
  }
  tarnwick::append_html_escaped(out, text, tarnwick::html_code_escapes);
}

void ClassSpanWriter::close_all() {
  for (std::size_t i = 0; i < open_.size(); ++i) out += "</span>";
  open_.clear();
}

void ClassSpanWriter::assume_open(ScopeNode* root) {
  open_.clear();
  open_.emplace_back(root);
}

bool ClassSpanWriter::close_down_to(const ScopeNode* root) {
  if (!root || open_.empty() || open_.front().get() != root) return false;
  for (std::size_t i = 1; i < open_.size(); ++i) out += "</span>";
  open_.resize(1);
  return true;
}

}  // namespace glyphite::highlight
