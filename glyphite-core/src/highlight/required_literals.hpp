// Literal texts of which every match of a pattern holds one, read from the pattern's source.
// A line that holds none of them cannot match the pattern anywhere, so the scanner leaves the
// pattern out of that line's searches: most patterns of a large grammar name keywords that a
// given line does not contain, and Oniguruma would otherwise try them at every position.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace glyphite::highlight {

// The alternatives, at most a few dozen, each non-empty. Empty when nothing is known for sure
// (a construct the reader does not follow, options such as case folding, a match that may be
// empty): such a pattern is always searched.
std::vector<std::string> required_literals(std::string_view source);

// True when every match starts with a character the pattern spells out (after zero-width
// assertions such as \b or look-behinds), as in \b(?:if|else)\b: Oniguruma's own search then
// skips to candidate starts by their first bytes instead of trying every position.
bool starts_with_literal(std::string_view source);

}  // namespace glyphite::highlight
