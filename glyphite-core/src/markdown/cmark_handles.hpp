// Owning handles for cmark-gfm's parser, nodes and iterators, each freed by its own function.
// Only the types are named here, so including this needs no cmark-gfm header.
#pragma once

#include <memory>

struct cmark_parser;
struct cmark_node;
struct cmark_iter;

namespace glyphite::markdown {

struct CmarkParserFree {
  void operator()(cmark_parser* parser) const noexcept;
};
struct CmarkNodeFree {
  void operator()(cmark_node* node) const noexcept;
};
struct CmarkIterFree {
  void operator()(cmark_iter* iter) const noexcept;
};

using CmarkParser = std::unique_ptr<cmark_parser, CmarkParserFree>;
// A node that belongs to no tree, or the root of one; freeing it frees its whole subtree.
using CmarkNode = std::unique_ptr<cmark_node, CmarkNodeFree>;
using CmarkIter = std::unique_ptr<cmark_iter, CmarkIterFree>;

}  // namespace glyphite::markdown
