// The grammar data compiled into the library by the build (see tools/pack-grammars.mjs).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace glyphite::highlight {

struct PackedGrammar {
  std::string_view name;
  std::string_view scope;
  std::span<const std::string_view> tokens;
  std::span<const unsigned char> data;  // Brotli-compressed grammar JSON
  std::size_t raw_size;
  bool visible;  // false for grammars packed only because a listed grammar includes them
};

// Listed grammars first, in set order, then the support grammars.
extern const PackedGrammar kPackedGrammars[];
extern const std::size_t kPackedGrammarCount;
extern const std::size_t kVisibleGrammarCount;

}  // namespace glyphite::highlight
