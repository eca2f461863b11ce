// Highlighting a document's fenced blocks as independent jobs.
#pragma once

#include <glyphite/highlight.hpp>
#include <glyphite/markdown.hpp>

#include <cstdint>

#include <optional>
#include <string>
#include <vector>

#include "markdown_filter.hpp"

namespace glyphite::markdown {

// Each fence's block, or nullopt where it is written as plain code. The document's budget is
// charged in document order whatever order the jobs ran in, so the blocks are those that one
// thread highlighting the fences in turn would write.
// A fence of `min_bytes` or more is cut into chunks of about `chunk_bytes`, which go into the
// same batch of jobs as the other fences.
struct FenceChunking {
  std::size_t min_bytes = ChunkedBlock::kMinBytes;
  std::size_t chunk_bytes = ChunkedBlock::kChunkBytes;
};

std::vector<std::optional<std::string>> highlight_fences(const std::vector<FenceJob>& fences,
                                                         SyntaxSetSource syntax_set, const JobRunner& run,
                                                         std::uint64_t budget_units = HighlightBudget::kDocumentWork,
                                                         FenceChunking chunking = {});

}  // namespace glyphite::markdown
