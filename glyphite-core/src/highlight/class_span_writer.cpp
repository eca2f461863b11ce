#include "highlight/class_span_writer.hpp"

namespace glyphite::highlight {

namespace {

void append_escaped(std::string& out, std::string_view text) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* entity = nullptr;
    switch (text[i]) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '"': entity = "&quot;"; break;
      case '\'': entity = "&#39;"; break;
      default: continue;
    }
    out.append(text.substr(run, i - run));
    out.append(entity);
    run = i + 1;
  }
  out.append(text.substr(run));
}

}  // namespace

void ClassSpanWriter::token(ScopeNode* node, std::string_view text) {
  if (open_.empty() || open_.back().get() != node) {
    // Find the deepest open span that is an ancestor of `node`.
    opening_.clear();
    ScopeNode* x = node;
    while (x && !(x->depth < open_.size() && open_[x->depth].get() == x)) {
      opening_.push_back(x);
      x = x->parent;
    }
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
  append_escaped(out, text);
}

void ClassSpanWriter::close_all() {
  for (std::size_t i = 0; i < open_.size(); ++i) out += "</span>";
  open_.clear();
}

}  // namespace glyphite::highlight
