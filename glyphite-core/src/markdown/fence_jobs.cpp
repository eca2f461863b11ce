#include "fence_jobs.hpp"

#include <glyphite/highlight.hpp>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>

namespace glyphite::markdown {

namespace {

struct Outcome {
  std::optional<HighlightedBlock> block;
  std::uint64_t allowance = 0;
};

// A job highlights a whole fence (chunk 0; for a chunked fence, its in-order walk) or
// speculates one chunk of a long fence.
struct Job {
  std::size_t fence = 0;
  std::size_t chunk = 0;
};

}  // namespace

std::vector<std::optional<std::string>> highlight_fences(const std::vector<FenceJob>& fences,
                                                         SyntaxSetSource syntax_set, const JobRunner& run,
                                                         std::uint64_t budget_units, FenceChunking chunking) {
  std::vector<std::optional<std::string>> blocks(fences.size());
  const SyntaxSet* set = nullptr;
  std::vector<const Grammar*> grammars(fences.size(), nullptr);
  try {
    set = &syntax_set();
    for (std::size_t i = 0; i < fences.size(); ++i) grammars[i] = find_grammar_for_token(*set, fences[i].language);
  } catch (const std::exception&) {
    return blocks;  // no grammar set: every fence stays plain code
  }

  // One batch for the whole document, so no job waits on a nested batch. A long fence's walk
  // comes first, then its second and third chunks, which the walk soon meets and so learns
  // whether speculating pays on this code, then the others from the last: the walk goes on from
  // the front while the other threads speculate from the back, and they meet with little waiting.
  std::vector<Job> jobs;
  std::vector<std::size_t> highlighted;
  std::vector<std::unique_ptr<ChunkedBlock>> chunked(fences.size());
  for (std::size_t i = 0; i < fences.size(); ++i) {
    if (!grammars[i]) continue;
    highlighted.push_back(i);
    jobs.push_back({i, 0});
    if (fences[i].code.size() < chunking.min_bytes) continue;
    chunked[i] = std::make_unique<ChunkedBlock>(*grammars[i], fences[i].language, fences[i].code, chunking.chunk_bytes);
    const std::size_t count = chunked[i]->chunk_count();
    for (std::size_t c = 1; c < std::min<std::size_t>(count, 3); ++c) jobs.push_back({i, c});
    for (std::size_t c = count; c-- > 3;) jobs.push_back({i, c});
  }
  // Each job may spend what the blocks finished so far have left of the budget: far more than
  // any real block needs, and a document of many hostile blocks still ends near the budget.
  const std::uint64_t limit = HighlightBudget(budget_units).remaining();
  std::atomic<std::uint64_t> spent{0};
  std::vector<Outcome> outcomes(fences.size());
  auto job = [&](std::size_t k) {
    const Job& j = jobs[k];
    std::uint64_t used = spent.load(std::memory_order_relaxed);
    if (used >= limit) return;
    if (j.chunk > 0) {
      chunked[j.fence]->speculate(j.chunk, limit - used);
      return;
    }
    const std::size_t i = j.fence;
    Outcome& outcome = outcomes[i];
    outcome.allowance = limit - used;
    try {
      outcome.block = chunked[i] ? chunked[i]->walk(outcome.allowance)
                                 : highlight_block_with_allowance(*grammars[i], *set, fences[i].language,
                                                                  fences[i].code, outcome.allowance);
      spent.fetch_add(outcome.block->work, std::memory_order_relaxed);
    } catch (const std::exception&) {
      outcome.block.reset();  // done again below, in order, where it fails the same way
    }
  };
  try {
    run(jobs.size(), job);
  } catch (const std::exception&) {
    // A job's failure is redone in order below.
  }

  // In document order: a block whose work stayed below its own allowance and the budget's
  // remaining work is the block the budget would have given; any other is highlighted again now
  // with exactly what remains.
  HighlightBudget budget(budget_units);
  for (std::size_t i : highlighted) {
    if (budget.exhausted()) break;
    Outcome& outcome = outcomes[i];
    try {
      if (!outcome.block || outcome.block->work >= outcome.allowance || outcome.block->work >= budget.remaining()) {
        outcome.block = highlight_block_with_allowance(*grammars[i], *set, fences[i].language, fences[i].code,
                                                       budget.remaining());
      }
      budget.spend(outcome.block->work);
      blocks[i] = std::move(outcome.block->html);
    } catch (const std::exception&) {
      // A grammar that cannot be compiled leaves the block readable as plain code.
    }
  }
  return blocks;
}

}  // namespace glyphite::markdown
