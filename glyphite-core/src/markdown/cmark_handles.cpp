/*
 * Defines the deleters for the owning cmark-gfm handles. Each deleter passes its pointer to the
 * matching cmark-gfm free function.
 */
#include "cmark_handles.hpp"

#include <cmark-gfm.h>

namespace glyphite::markdown {

void CmarkParserFree::operator()(cmark_parser* parser) const noexcept { cmark_parser_free(parser); }
void CmarkNodeFree::operator()(cmark_node* node) const noexcept { cmark_node_free(node); }
void CmarkIterFree::operator()(cmark_iter* iter) const noexcept { cmark_iter_free(iter); }

}  // namespace glyphite::markdown
