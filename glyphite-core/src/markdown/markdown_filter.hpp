// The event filter between the parser and the HTML writer: code blocks are collected and
// highlighted when their info string names a grammar, unsafe link and image targets are
// neutralised, and raw HTML is dropped.
#pragma once

#include <glyphite/highlight.hpp>

#include <deque>
#include <optional>
#include <vector>
#include <string>
#include <string_view>

#include "markdown_events.hpp"
#include "markdown_parser.hpp"

namespace glyphite::markdown {

// Gives the grammar set; called only for a code block with a language, so a document
// without one never builds the set.
using SyntaxSetSource = const SyntaxSet& (*)();

// A fenced block with a language, as highlighting needs it.
struct FenceJob {
  std::string_view language;
  std::string_view code;
};

// Passes the filtered events on to `next` as they come, so the events of a document never
// need to be held all at once.
class MarkdownFilter final : public EventSink {
 public:
  // With `keep_made_texts`, texts the filter makes stay alive for take_strings(); without,
  // each lives only until the next event, which is enough for a writer.
  MarkdownFilter(EventSink& next, SyntaxSetSource syntax_set, bool keep_made_texts = false);
  void on_event(const Event& event) override;

  // The texts the filter made (highlight blocks, code joined from several texts); the
  // events passed on point into them.
  std::deque<std::string> take_strings() { return std::move(strings_); }

  // Fenced code with a language is only recorded, in document order, and not passed on: the
  // blocks are highlighted apart and given back to a second filter through use_fences().
  void collect_fences(std::vector<FenceJob>* fences) { collected_ = fences; }
  // The blocks for the collected fences, in the same order; nullopt writes a fence as plain code.
  void use_fences(std::vector<std::optional<std::string>>* blocks) { prepared_ = blocks; }

 private:
  void finish_code_block();
  void pass_plain_code_block(std::string_view info, std::string_view code);

  std::string_view keep(std::string text);

  EventSink& next_;
  SyntaxSetSource syntax_set_;
  // One document's fences share one allowance of highlighting work; past it they are plain.
  HighlightBudget highlight_budget_;
  bool keep_made_texts_;
  std::deque<std::string> strings_;
  std::string last_made_text_;
  bool in_code_block_ = false;
  std::string_view language_;
  std::string_view code_;      // the code while it is one text
  std::string joined_code_;    // the code once a second text arrived
  bool code_joined_ = false;
  std::vector<FenceJob>* collected_ = nullptr;
  std::vector<std::optional<std::string>>* prepared_ = nullptr;
  std::size_t next_prepared_ = 0;
};

// The whole filtered event list of a document, collected.
EventList filter_document(const ParsedDocument& document, SyntaxSetSource syntax_set);

}  // namespace glyphite::markdown
