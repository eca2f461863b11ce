// A grammar set made up from JSON documents, for the features and limits real grammars seldom
// reach.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "glyphite/highlight.hpp"
#include "highlight/class_span_writer.hpp"
#include "highlight/grammar_internal.hpp"
#include "highlight/tokenizer.hpp"

namespace test_support {

// The first document is the grammar highlighted; the others are there to be included.
class MadeUpSet {
 public:
  explicit MadeUpSet(const std::vector<std::string>& documents) {
    auto impl = std::make_unique<glyphite::SyntaxSet::Impl>();
    for (const auto& text : documents) {
      auto grammar = std::make_unique<glyphite::Grammar>();
      auto doc = glyphite::highlight::RawJson::parse(text);
      grammar->scope = doc["scopeName"].get<std::string>();
      grammar->name = grammar->scope;
      grammar->set = impl.get();
      std::call_once(grammar->raw_once,
                     [&] { grammar->raw = std::make_unique<glyphite::highlight::RawJson>(std::move(doc)); });
      impl->grammars.push_back(std::move(grammar));
    }
    impl->visible = impl->grammars.size();
    for (const auto& g : impl->grammars) impl->by_scope.emplace(g->scope, g.get());
    set_ = std::make_unique<glyphite::SyntaxSet>(std::move(impl));
  }

  const glyphite::Grammar& grammar() const { return (*set_)[0]; }
  const glyphite::SyntaxSet& set() const { return *set_; }

  std::string highlight(const std::vector<std::string>& lines) const {
    auto generator = glyphite::new_class_span_highlighter(grammar(), *set_);
    for (const auto& line : lines) EXPECT_TRUE(glyphite::highlight_line(generator, line + "\n"));
    return glyphite::finish_highlighted_html(generator);
  }

  // The lines' HTML with lines up to `set_search_max_line` bytes searched with a set by
  // position and longer ones pattern by pattern.
  std::string tokenized(const std::vector<std::string>& lines, std::size_t set_search_max_line) const {
    glyphite::highlight::Tokenizer tokenizer(grammar().compiled_grammar(), glyphite::HighlightBudget::kDocumentWork,
                                             set_search_max_line);
    glyphite::highlight::ClassSpanWriter writer;
    for (const auto& line : lines) tokenizer.tokenize_line(line + "\n", writer);
    writer.close_all();
    return writer.out;
  }

 private:
  std::unique_ptr<glyphite::SyntaxSet> set_;
};

}  // namespace test_support
