/*
 * Turns scope selector text into trees of matchers and tests them against a list of scopes. The
 * text is tokenized, then each comma-separated top-level part becomes an And of operands with a
 * priority of 1 for "R:" and -1 for "L:". An operand is a negation, a parenthesised Or, or a path
 * of adjacent identifiers. ScopeMatcher::matches evaluates the tree recursively against the scope
 * list.
 */
#include "highlight/scope_selector.hpp"

#include <algorithm>

namespace glyphite::highlight {

namespace {

bool is_word(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Tokens: "L:"/"R:", identifiers, and the operators , | - ( ). Anything else is skipped.
std::vector<std::string> tokenize(std::string_view text) {
  std::vector<std::string> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    // Tested before identifiers, so "R:source" splits into "R:" and "source".
    if ((c == 'L' || c == 'R') && i + 1 < text.size() && text[i + 1] == ':') {
      tokens.emplace_back(text.substr(i, 2));
      i += 2;
    } else if (is_word(c) || c == '.' || c == ':') {
      std::size_t j = i + 1;
      while (j < text.size() && (is_word(text[j]) || text[j] == '.' || text[j] == ':' || text[j] == '-')) ++j;
      tokens.emplace_back(text.substr(i, j - i));
      i = j;
    } else if (c == ',' || c == '|' || c == '-' || c == '(' || c == ')') {
      tokens.emplace_back(1, c);
      ++i;
    } else {
      ++i;
    }
  }
  return tokens;
}

bool is_identifier(const std::string* token) {
  return token && !token->empty() &&
         std::any_of(token->begin(), token->end(), [](char c) { return is_word(c) || c == '.' || c == ':'; }) &&
         *token != "-";
}

class Parser {
 public:
  explicit Parser(std::vector<std::string> tokens) : tokens_(std::move(tokens)) {}

  std::vector<PrioritisedMatcher> parse() {
    std::vector<PrioritisedMatcher> results;
    while (current()) {
      int priority = 0;
      const std::string& token = *current();
      // Any two-character token ending in ':' is taken as a priority marker, but only "R:" and
      // "L:" give a nonzero priority.
      if (token.size() == 2 && token[1] == ':') {
        priority = token[0] == 'R' ? 1 : token[0] == 'L' ? -1 : 0;
        advance();
      }
      results.push_back({std::shared_ptr<const ScopeMatcher>(parse_conjunction()), priority});
      // Parsing stops at the first token after a part that is not a comma, and any later tokens
      // are ignored.
      if (!current() || *current() != ",") break;
      advance();
    }
    return results;
  }

 private:
  const std::string* current() const { return pos_ < tokens_.size() ? &tokens_[pos_] : nullptr; }
  void advance() { ++pos_; }
  bool at(std::string_view text) const { return current() && *current() == text; }

  std::unique_ptr<ScopeMatcher> parse_operand() {
    if (at("-")) {
      advance();
      auto negated = std::make_unique<ScopeMatcher>();
      negated->kind = ScopeMatcher::Kind::Not;
      // A trailing "-" with nothing after it leaves the Not without an operand, and such a Not
      // matches nothing.
      if (auto operand = parse_operand()) negated->operands.push_back(std::move(operand));
      return negated;
    }
    if (at("(")) {
      advance();
      auto inner = parse_inner_expression();
      // A missing ")" is tolerated, and the group ends where its operands run out.
      if (at(")")) advance();
      return inner;
    }
    if (is_identifier(current())) {
      auto path = std::make_unique<ScopeMatcher>();
      path->kind = ScopeMatcher::Kind::Path;
      do {
        path->path.push_back(*current());
        advance();
      } while (is_identifier(current()));
      return path;
    }
    return nullptr;
  }

  std::unique_ptr<ScopeMatcher> parse_conjunction() {
    auto all = std::make_unique<ScopeMatcher>();
    all->kind = ScopeMatcher::Kind::And;
    while (auto operand = parse_operand()) all->operands.push_back(std::move(operand));
    return all;
  }

  std::unique_ptr<ScopeMatcher> parse_inner_expression() {
    auto any = std::make_unique<ScopeMatcher>();
    any->kind = ScopeMatcher::Kind::Or;
    while (true) {
      any->operands.push_back(parse_conjunction());
      // Inside parentheses, both '|' and ',' separate alternatives, and runs of them count as one.
      if (at("|") || at(",")) {
        while (at("|") || at(",")) advance();
      } else {
        break;
      }
    }
    return any;
  }

  std::vector<std::string> tokens_;
  std::size_t pos_ = 0;
};

bool scope_matches(std::string_view scope, std::string_view prefix) {
  if (scope.empty()) return false;
  if (scope == prefix) return true;
  // "source.js" matches the prefix "source" but "source.jsx" does not match "source.js", because a
  // dot must follow the prefix.
  return scope.size() > prefix.size() && scope.starts_with(prefix) && scope[prefix.size()] == '.';
}

}  // namespace

bool ScopeMatcher::matches(const std::vector<std::string_view>& scopes) const {
  switch (kind) {
    case Kind::Path: {
      if (scopes.size() < path.size()) return false;
      std::size_t next = 0;
      for (const auto& prefix : path) {
        bool found = false;
        // Each prefix takes the earliest scope after the previous one's, so gaps are allowed: path
        // [source, string] matches [source.js, meta, string.quoted] at 0 and 2.
        for (std::size_t i = next; i < scopes.size(); ++i) {
          if (scope_matches(scopes[i], prefix)) {
            next = i + 1;
            found = true;
            break;
          }
        }
        if (!found) return false;
      }
      return true;
    }
    case Kind::Not:
      return !operands.empty() && !operands.front()->matches(scopes);
    case Kind::And:
      return std::all_of(operands.begin(), operands.end(), [&](const auto& m) { return m->matches(scopes); });
    case Kind::Or:
      return std::any_of(operands.begin(), operands.end(), [&](const auto& m) { return m->matches(scopes); });
  }
  return false;
}

std::vector<PrioritisedMatcher> parse_scope_selector(std::string_view selector) {
  return Parser(tokenize(selector)).parse();
}

}  // namespace glyphite::highlight
