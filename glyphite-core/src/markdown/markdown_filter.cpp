/*
 * Passes the parser's events on to a sink, holding back each code block's text until its end event
 * and then sending either one highlighted HTML event or a plain start, text and end. Raw HTML
 * events are dropped, and link or image targets that fail the safety checks become "#" or empty.
 * What a fenced block with a language becomes depends on the mode chosen before the walk: recorded
 * for collect_fences, taken by position from use_fences, or otherwise highlighted directly.
 */
#include "markdown_filter.hpp"

#include <glyphite/markdown.hpp>

#include <exception>

namespace glyphite::markdown {

MarkdownFilter::MarkdownFilter(EventSink& next, SyntaxSetSource syntax_set, bool keep_made_texts)
    : next_(next), syntax_set_(syntax_set), keep_made_texts_(keep_made_texts) {}

// Without keeping, each call overwrites last_made_text_, so the returned view lasts only until the
// next call; a deque keeps earlier strings in place as it grows.
std::string_view MarkdownFilter::keep(std::string text) {
  if (keep_made_texts_) return strings_.emplace_back(std::move(text));
  last_made_text_ = std::move(text);
  return last_made_text_;
}

void MarkdownFilter::on_event(const Event& event) {
  if (event.kind == EventKind::start && event.tag == Tag::code_block) {
    in_code_block_ = true;
    language_ = event.flag ? event.text : std::string_view();
    code_ = {};
    joined_code_.clear();
    code_joined_ = false;
    return;
  }
  if (in_code_block_ && event.kind == EventKind::text) {
    // A single text is only viewed; a second copies the first into joined_code_ and appends, so
    // "a\n" then "b\n" join to "a\nb\n".
    if (code_.empty() && !code_joined_) {
      code_ = event.text;
    } else {
      if (!code_joined_) joined_code_.assign(code_);
      joined_code_.append(event.text);
      code_joined_ = true;
    }
    return;
  }
  if (event.kind == EventKind::end && event.tag == Tag::code_block) {
    finish_code_block();
    in_code_block_ = false;
    language_ = {};
    code_ = {};
    joined_code_.clear();
    code_joined_ = false;
    return;
  }
  if (event.kind == EventKind::html || event.kind == EventKind::inline_html) return;

  Event passed = event;
  if (event.kind == EventKind::start && event.tag == Tag::link && !is_safe_link_url(event.text)) {
    passed.text = "#";
  } else if (event.kind == EventKind::start && event.tag == Tag::image && !is_safe_image_url(event.text)) {
    passed.text = {};
  }
  next_.on_event(passed);
}

void MarkdownFilter::pass_plain_code_block(std::string_view info, std::string_view code) {
  next_.on_event({.kind = EventKind::start, .tag = Tag::code_block, .flag = true, .text = info});
  if (!code.empty()) next_.on_event({.kind = EventKind::text, .text = code});
  next_.on_event({.kind = EventKind::end, .tag = Tag::code_block, .flag = true});
}

void MarkdownFilter::finish_code_block() {
  // The highlight block may take the joined code's place: the highlighter has read it by then.
  const std::string_view code = code_joined_ ? keep(std::move(joined_code_)) : code_;
  // Unfenced blocks and fences without an info string have an empty language_, so they go out as
  // plain code and are never collected or highlighted.
  if (language_.empty()) {
    pass_plain_code_block({}, code);
    return;
  }
  if (collected_) {
    collected_->push_back({language_, code});
    return;
  }
  if (prepared_) {
    // The count advances once per fence with a language, in the same order as collection; a
    // missing or nullopt entry gives plain code.
    std::size_t index = next_prepared_++;
    if (index < prepared_->size() && (*prepared_)[index]) {
      next_.on_event({.kind = EventKind::html, .text = keep(std::move(*(*prepared_)[index]))});
    } else {
      pass_plain_code_block(language_, code);
    }
    return;
  }
  try {
    const SyntaxSet& set = syntax_set_();
    const Grammar* grammar = find_grammar_for_token(set, language_);
    if (grammar && !highlight_budget_.exhausted()) {
      next_.on_event({.kind = EventKind::html,
                      .text = keep(highlight_block(*grammar, set, language_, code, &highlight_budget_))});
      return;
    }
  } catch (const std::exception&) {
    // A grammar set that cannot be built, or a grammar that cannot be compiled, leaves the
    // block readable as plain code rather than failing the whole document.
  }
  pass_plain_code_block(language_, code);
}

namespace {

class EventCollector final : public EventSink {
 public:
  explicit EventCollector(EventList& list) : list_(list) {}
  void on_event(const Event& event) override { list_.events.push_back(event); }

 private:
  EventList& list_;
};

}  // namespace

EventList filter_document(const ParsedDocument& document, SyntaxSetSource syntax_set) {
  EventList list;
  EventCollector collector(list);
  MarkdownFilter filter(collector, syntax_set, true);
  document.walk(filter);
  // The moved deque keeps the made texts alive with the list, after the filter is gone.
  list.strings = filter.take_strings();
  return list;
}

}  // namespace glyphite::markdown
