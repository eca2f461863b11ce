// Fenced blocks highlighted as separate jobs: whatever order or threads the jobs run on, the
// document's HTML is the one a single thread writes, also where the document's budget runs out.
#include <glyphite/highlight.hpp>
#include <glyphite/markdown.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../src/markdown/fence_jobs.hpp"
#include "job_runners.hpp"

namespace {

using namespace glyphite;

using test_support::backwards;
using test_support::in_order;
using test_support::on_threads;

// Runs half the jobs, then fails: the rest must still be written.
void failing_halfway(std::size_t count, const std::function<void(std::size_t)>& job) {
  for (std::size_t i = 0; i < count / 2; ++i) job(i);
  throw std::runtime_error("pool gone");
}

const JobRunner kRunners[] = {in_order, backwards, on_threads, failing_halfway};

std::string fenced_document() {
  std::string doc = "# Title\n\nSome *text* and `code`.\n\n";
  const char* fences[] = {
      "```python\ndef f(x):\n    return x * 2  # twice\n```\n",
      "```\nno language\n```\n",
      "```no-such-language\nkept as it is\n```\n",
      "    indented code\n",
      "```cpp\n#include <vector>\nint main() { std::vector<int> v{1, 2}; return v[0]; }\n```\n",
      "- item\n\n  ```json\n  {\"a\": [1, 2, {\"b\": null}]}\n  ```\n",
      "> ```javascript\n> const s = `x ${y}`;\n> ```\n",
  };
  for (int round = 0; round < 3; ++round) {
    for (const char* fence : fences) doc += std::string(fence) + "\nA paragraph between.\n\n";
  }
  return doc;
}

TEST(FenceJobs, SameHtmlWhateverOrderTheJobsRunIn) {
  const std::string doc = fenced_document();
  const std::string expected = markdown_to_html(doc);
  ASSERT_NE(expected.find("class=\"highlight\""), std::string::npos);
  for (const auto& runner : kRunners) EXPECT_EQ(markdown_to_html_with_theme(doc, "dark", runner), expected);
  EXPECT_EQ(markdown_to_html_with_theme("", "dark", on_threads), "");
  EXPECT_EQ(markdown_to_html_with_theme("no fences\n", "dark", on_threads), markdown_to_html("no fences\n"));
}

// The blocks one thread writes with a budget of `units`, charged fence after fence.
std::vector<std::string> sequential_blocks(const std::vector<markdown::FenceJob>& fences, std::uint64_t units) {
  const auto& set = load_syntax_set();
  HighlightBudget budget(units);
  std::vector<std::string> blocks;
  for (const auto& fence : fences) {
    const Grammar* grammar = find_grammar_for_token(set, fence.language);
    blocks.push_back(grammar && !budget.exhausted() ? highlight_block(*grammar, set, fence.language, fence.code, &budget)
                                                    : std::string("plain"));
  }
  return blocks;
}

TEST(FenceJobs, BudgetRunsOutAtTheSameBlockAndLine) {
  // Blocks of very different cost, so that jobs finish out of order and the budget ends inside
  // one of them; budgets from "first block cut" to "all highlighted".
  std::vector<std::string> codes;
  for (int i = 0; i < 12; ++i) {
    std::string code;
    for (int line = 0; line < (i % 3 == 0 ? 60 : 4); ++line) {
      code += "def f" + std::to_string(line) + "(a, b=[1, 2], *c):\n    return {'k': a + b}  # note\n";
    }
    codes.push_back(code);
  }
  std::vector<markdown::FenceJob> fences;
  for (std::size_t i = 0; i < codes.size(); ++i) fences.push_back({i == 5 ? "nothing-known" : "python", codes[i]});

  for (std::uint64_t units : {1ull, 2'000ull, 20'000ull, 60'000ull, 150'000ull, 100'000'000ull}) {
    std::vector<std::string> expected = sequential_blocks(fences, units);
    for (const auto& runner : kRunners) {
      auto blocks = markdown::highlight_fences(fences, &load_syntax_set, runner, units);
      ASSERT_EQ(blocks.size(), fences.size());
      for (std::size_t i = 0; i < fences.size(); ++i) {
        EXPECT_EQ(blocks[i].value_or("plain"), expected[i]) << "budget " << units << ", block " << i;
      }
    }
  }
  // The range of budgets above reaches both ends: all plain after the first, and none plain.
  EXPECT_EQ(sequential_blocks(fences, 1)[1], "plain");
  EXPECT_NE(sequential_blocks(fences, 100'000'000)[11], "plain");
}

}  // namespace
