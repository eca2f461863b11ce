// Scope selectors of grammar injections: "L:a.b c - (d, e)" and the like.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace glyphite::highlight {

struct ScopeMatcher {
  enum class Kind { Path, Not, And, Or } kind = Kind::And;
  std::vector<std::string> path;  // Path: scope prefixes that must appear in this order
  std::vector<std::unique_ptr<ScopeMatcher>> operands;

  // `scopes` from the outermost scope to the innermost.
  bool matches(const std::vector<std::string_view>& scopes) const;
};

struct PrioritisedMatcher {
  std::shared_ptr<const ScopeMatcher> matcher;
  int priority = 0;  // -1 for "L:", 1 for "R:"
};

// One entry per comma-separated alternative at the top level.
std::vector<PrioritisedMatcher> parse_scope_selector(std::string_view selector);

}  // namespace glyphite::highlight
