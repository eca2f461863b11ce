#include "fence_jobs.hpp"

#include <glyphite/highlight.hpp>

#include <atomic>
#include <exception>

namespace glyphite::markdown {

namespace {

struct Outcome {
  std::optional<HighlightedBlock> block;
  std::uint64_t allowance = 0;
};

}  // namespace

std::vector<std::optional<std::string>> highlight_fences(const std::vector<FenceJob>& fences,
                                                         SyntaxSetSource syntax_set, const JobRunner& run,
                                                         std::uint64_t budget_units) {
  std::vector<std::optional<std::string>> blocks(fences.size());
  const SyntaxSet* set = nullptr;
  std::vector<const Grammar*> grammars(fences.size(), nullptr);
  try {
    set = &syntax_set();
    for (std::size_t i = 0; i < fences.size(); ++i) grammars[i] = find_grammar_for_token(*set, fences[i].language);
  } catch (const std::exception&) {
    return blocks;  // no grammar set: every fence stays plain code
  }

  std::vector<std::size_t> highlighted;
  for (std::size_t i = 0; i < fences.size(); ++i) {
    if (grammars[i]) highlighted.push_back(i);
  }
  // Each job may spend what the jobs finished so far have left of the budget: far more than any
  // real block needs, and a document of many hostile blocks still ends near the budget.
  const std::uint64_t limit = HighlightBudget(budget_units).remaining();
  std::atomic<std::uint64_t> spent{0};
  std::vector<Outcome> outcomes(fences.size());
  auto job = [&](std::size_t k) {
    std::size_t i = highlighted[k];
    std::uint64_t used = spent.load(std::memory_order_relaxed);
    if (used >= limit) return;
    Outcome& outcome = outcomes[i];
    outcome.allowance = limit - used;
    try {
      outcome.block = highlight_block_with_allowance(*grammars[i], *set, fences[i].language, fences[i].code,
                                                     outcome.allowance);
      spent.fetch_add(outcome.block->work, std::memory_order_relaxed);
    } catch (const std::exception&) {
      outcome.block.reset();  // done again below, in order, where it fails the same way
    }
  };
  try {
    run(highlighted.size(), job);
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
