// A long block highlighted in chunks gives the block one thread writes, byte for byte: where a
// cut falls in the root state and where it does not (open comments, strings, heredocs, \G and \A
// anchors), where the allowance or the limited-line count runs out inside a later chunk, and
// whatever order or threads the chunks run on.
#include <glyphite/highlight.hpp>
#include <glyphite/markdown.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../src/markdown/fence_jobs.hpp"
#include "highlight/grammar_internal.hpp"
#include "job_runners.hpp"
#include "made_up_grammars.hpp"

namespace {

using namespace glyphite;

using test_support::backwards;
using test_support::in_order;
using test_support::on_threads;
using test_support::MadeUpSet;

struct NamedRunner {
  const char* name;
  JobRunner run;
};
const NamedRunner kRunners[] = {{"in order", in_order}, {"backwards", backwards}, {"on threads", on_threads}};

// Chunk sizes from one line per chunk (every line start is a join) to a few chunks.
const std::size_t kChunkSizes[] = {1, 13, 64, 300};

// One long fence through the fence pass, every fence cut into chunks.
std::string through_fence_pass(std::string_view language, std::string_view code, std::size_t chunk_bytes,
                               const JobRunner& run, std::uint64_t units = HighlightBudget::kDocumentWork) {
  std::vector<markdown::FenceJob> fences{{language, code}};
  auto blocks = markdown::highlight_fences(fences, &load_syntax_set, run, units, {0, chunk_bytes});
  return blocks[0].value_or("plain");
}

std::string sequential(std::string_view language, std::string_view code) {
  const auto& set = load_syntax_set();
  return highlight_block(*find_grammar_for_token(set, language), set, language, code);
}

struct Case {
  const char* language;
  const char* what;
  std::string code;
};

std::vector<Case> real_grammar_cases() {
  std::string python;
  for (int i = 0; i < 6; ++i) {
    python += "def f" + std::to_string(i) + "(a, b=[1, 2]):\n    return {'k': a + b}  # note\n\n";
    python += "class C" + std::to_string(i) + ":\n    x = 1\n\n";
  }
  return {
      {"python", "root state at most cuts", python},
      {"python", "docstring holding a blank line and column-0 text",
       "import os\n\n\"\"\"A docstring\n\nthat goes on at column 0\n\nand on\n\"\"\"\n\nx = 1\n\ndef g():\n    pass\n"},
      {"javascript", "block comment and template string across cuts",
       "let a = 1;\n\n/* a comment\n\nnot code() {\n}\n\nstill comment */\nconst s = `one\n\ntwo ${a}\n\nthree`;\n\n"
       "function f() {\n  return a;\n}\n"},
      {"shellscript", "heredoc whose end is a back-reference",
       "cat <<EOF\nbody\n\nEOFX\n\nEOF\necho done\n\ncat <<-'END'\n\tx\n\nEND\nls\n"},
      {"markdown", "begin/while rules checked with \\G at line starts",
       "> quote\n> more\n>\n> still\n\nplain text\n\n- item\n\n  continued\n\n```js\nlet x = 1;\n\nx++;\n```\n\nend\n"},
      {"yaml", "block scalars indented under a key", "a: |\n  one\n\n  two\nb: >\n  three\n\n  four\nc: 1\n"},
      {"cpp", "namespace braces: never root at a cut, root again after it",
       "namespace a {\n\nint f();\n\nstruct S {\n  int x;\n};\n\n}  // namespace a\n\nint g() { return 1; }\n\nint h();\n"},
      {"python", "CR LF, invalid UTF-8 and a last line without a newline",
       "x = 1\r\n\r\ny = '\xff\xfe'\r\n\r\nz = \"\"\"\r\n\r\nq\r\n\"\"\"\r\nlast = 2"},
  };
}

TEST(ChunkedBlock, SameBlockAsOneThreadWhereverTheCutsFall) {
  for (const auto& c : real_grammar_cases()) {
    const std::string expected = sequential(c.language, c.code);
    for (std::size_t chunk_bytes : kChunkSizes) {
      for (const auto& runner : kRunners) {
        EXPECT_EQ(through_fence_pass(c.language, c.code, chunk_bytes, runner.run), expected)
            << c.what << ", chunks of " << chunk_bytes << " bytes, " << runner.name;
      }
    }
  }
}

// The block through ChunkedBlock itself: its walk as the first job, its chunks from the last.
struct Chunked {
  HighlightedBlock block;
  std::size_t chunks = 0;
  std::size_t taken = 0;
};
Chunked chunked(const Grammar& grammar, std::string_view code, std::size_t chunk_bytes, const JobRunner& run,
                std::uint64_t allowance = HighlightBudget::kDocumentWork,
                std::uint64_t speculation_allowance = HighlightBudget::kDocumentWork) {
  ChunkedBlock block(grammar, "x", code, chunk_bytes);
  std::optional<HighlightedBlock> walked;
  const std::size_t count = block.chunk_count();
  run(count, [&](std::size_t k) {
    if (k == 0) {
      walked = block.walk(allowance);
    } else {
      block.speculate(count - k, speculation_allowance);
    }
  });
  return {std::move(*walked), count, block.chunks_taken()};
}

TEST(ChunkedBlock, SpeculationIsTakenOnlyWhereItRan) {
  const auto& set = load_syntax_set();
  const Grammar& python = *find_grammar_for_token(set, "python");
  const std::string code = real_grammar_cases()[0].code;
  const HighlightedBlock expected = highlight_block_with_allowance(python, set, "x", code, HighlightBudget::kDocumentWork);

  // Every cut of this code is at a root line: speculated ahead, every chunk after the first is taken.
  Chunked ahead = chunked(python, code, 64, backwards);
  ASSERT_GT(ahead.chunks, 3u);
  EXPECT_EQ(ahead.taken, ahead.chunks - 1);
  EXPECT_EQ(ahead.block.html, expected.html);
  EXPECT_EQ(ahead.block.work, expected.work);

  // A walk that reaches every chunk first tokenizes them all itself.
  Chunked walked = chunked(python, code, 64, in_order);
  EXPECT_EQ(walked.taken, 0u);
  EXPECT_EQ(walked.block.html, expected.html);
  EXPECT_EQ(walked.block.work, expected.work);
}

TEST(ChunkedBlock, JoinNotInRootStateIsRedoneAndTakenWhereItConverges) {
  // The cut after the blank line falls inside the comment; the rest of that chunk is root again.
  const auto& set = load_syntax_set();
  const Grammar& js = *find_grammar_for_token(set, "javascript");
  std::string code = "let a = 1;\n/* comment\n\nx = 2\n*/\n";
  for (int i = 0; i < 8; ++i) code += "let v" + std::to_string(i) + " = [1, 2];\n";
  const HighlightedBlock expected = highlight_block_with_allowance(js, set, "x", code, HighlightBudget::kDocumentWork);
  Chunked result = chunked(js, code, 20, backwards);
  ASSERT_GT(result.chunks, 1u);
  EXPECT_EQ(result.block.html, expected.html);
  EXPECT_EQ(result.block.work, expected.work);
  EXPECT_GT(result.taken, 0u);
}

TEST(ChunkedBlock, BudgetRunsOutAtTheSameLineInALaterChunk) {
  // A short fence before the long one, so the long one starts with part of the budget gone.
  const std::string code = real_grammar_cases()[0].code;
  const std::string lead = "x = 1\n";
  const auto& set = load_syntax_set();
  const Grammar& python = *find_grammar_for_token(set, "python");
  const std::uint64_t lead_work = highlight_block_with_allowance(python, set, "python", lead, ~0ull).work;
  const std::uint64_t work = highlight_block_with_allowance(python, set, "python", code, ~0ull).work;
  std::vector<markdown::FenceJob> fences{{"python", lead}, {"python", code}};
  for (std::uint64_t units : {lead_work, lead_work + work / 5, lead_work + work / 2, lead_work + work - 1,
                              lead_work + work, lead_work + work + 1}) {
    HighlightBudget budget(units);
    std::vector<std::string> expected;
    for (const auto& fence : fences) {
      expected.push_back(budget.exhausted() ? "plain" : highlight_block(python, set, "python", fence.code, &budget));
    }
    for (std::size_t chunk_bytes : {1, 64}) {
      for (const auto& runner : kRunners) {
        auto blocks = markdown::highlight_fences(fences, &load_syntax_set, runner.run, units, {0, chunk_bytes});
        for (std::size_t i = 0; i < fences.size(); ++i) {
          EXPECT_EQ(blocks[i].value_or("plain"), expected[i])
              << "budget " << units << ", chunks of " << chunk_bytes << ", " << runner.name << ", fence " << i;
        }
      }
    }
  }
  // The budgets above cut the long block short at least once and leave it whole at least once.
  HighlightBudget cut(lead_work + work / 2);
  (void)highlight_block(python, set, "python", lead, &cut);
  EXPECT_NE(highlight_block(python, set, "python", code, &cut), sequential("python", code));
}

TEST(ChunkedBlock, AllowanceOfTheWalkAndOfEachSpeculationHold) {
  // A speculation that ran into its own allowance is redone; one that did not is still not taken
  // past the point where the walk's allowance runs out.
  const auto& set = load_syntax_set();
  const Grammar& python = *find_grammar_for_token(set, "python");
  const std::string code = real_grammar_cases()[0].code;
  const std::uint64_t work = highlight_block_with_allowance(python, set, "x", code, ~0ull).work;
  const std::uint64_t ample = HighlightBudget::kDocumentWork;
  for (auto [allowance, speculation_allowance] :
       {std::pair{ample, 1ull}, {ample, 50ull}, {ample, 400ull}, {work / 3, ample}, {work - 1, ample}, {work, ample}}) {
    const HighlightedBlock expected = highlight_block_with_allowance(python, set, "x", code, allowance);
    Chunked result = chunked(python, code, 64, backwards, allowance, speculation_allowance);
    EXPECT_EQ(result.block.html, expected.html) << allowance << ", " << speculation_allowance;
    EXPECT_EQ(result.block.work, expected.work) << allowance << ", " << speculation_allowance;
  }
}

TEST(ChunkedBlock, AnchorsAndEndOfLineBeginsAcrossJoins) {
  // \A only on the block's first line; a begin that takes the newline lets \G match at the next
  // line's start, so that line's state is not the root state even though nothing looks open.
  MadeUpSet made({R"json({"scopeName": "source.t", "patterns": [
      {"match": "\\A\\w+", "name": "first"},
      {"begin": "\\{\\n", "end": "\\}", "name": "block",
       "patterns": [{"match": "\\G\\w+", "name": "lead"}, {"match": "\\w+", "name": "word"}]},
      {"match": "\\w+", "name": "word"}]})json"});
  const std::string code = "ab cd\nef\n\ngh {\nij kl\n\nmn }\nop\n\nqr {\n\nst\n}\nuv\n";
  const HighlightedBlock expected = highlight_block_with_allowance(made.grammar(), made.set(), "x", code, ~0ull);
  ASSERT_NE(expected.html.find("<span class=\"lead\">ij</span>"), std::string::npos);
  for (std::size_t chunk_bytes : kChunkSizes) {
    for (const auto& runner : kRunners) {
      Chunked result = chunked(made.grammar(), code, chunk_bytes, runner.run, ~0ull);
      EXPECT_EQ(result.block.html, expected.html) << chunk_bytes << ", " << runner.name;
      EXPECT_EQ(result.block.work, expected.work) << chunk_bytes << ", " << runner.name;
    }
  }
}

TEST(ChunkedBlock, LimitedLinesCountAcrossChunks) {
  // Nested quantifiers that run into Oniguruma's retry limit on every "a…ab" line: after eight
  // such lines nothing more is tokenized, wherever the chunks were cut.
  MadeUpSet made({R"json({"scopeName": "source.t", "patterns": [
      {"match": "(a+)+$", "name": "slow"}, {"match": "b", "name": "bee"}]})json"});
  const std::string hostile = std::string(40, 'a') + "b\n";
  std::string code;
  for (int i = 0; i < 11; ++i) code += (i % 3 == 1 ? "b b\n\n" : "") + hostile + "b\n\n";
  const HighlightedBlock expected = highlight_block_with_allowance(made.grammar(), made.set(), "x", code, ~0ull);
  // The last lines are plain: the count ran out before them.
  ASSERT_NE(expected.html.find("<span class=\"bee\">b</span>"), std::string::npos);
  ASSERT_EQ(expected.html.substr(expected.html.size() - 40).find("bee"), std::string::npos);
  for (std::size_t chunk_bytes : {std::size_t{1}, std::size_t{90}}) {
    for (const auto& runner : kRunners) {
      Chunked result = chunked(made.grammar(), code, chunk_bytes, runner.run, ~0ull);
      EXPECT_EQ(result.block.html, expected.html) << chunk_bytes << ", " << runner.name;
      EXPECT_EQ(result.block.work, expected.work) << chunk_bytes << ", " << runner.name;
    }
  }
}

TEST(ChunkedBlock, CutsAtLineStartsAfterBlankLines) {
  const auto& set = load_syntax_set();
  const Grammar& python = *find_grammar_for_token(set, "python");
  EXPECT_EQ(ChunkedBlock(python, "x", "", 10).chunk_count(), 1u);
  EXPECT_EQ(ChunkedBlock(python, "x", "one line without a newline, longer than a chunk", 10).chunk_count(), 1u);
  auto starts = [&](std::string_view code, std::size_t chunk_bytes) {
    ChunkedBlock block(python, "x", code, chunk_bytes);
    std::vector<std::size_t> result;
    for (std::size_t i = 0; i < block.chunk_count(); ++i) result.push_back(block.chunk_start(i));
    return result;
  };
  // The first line start after 12 bytes is a blank line; a quarter chunk further, "cccc" follows
  // one, and so does the "e…" line after the next 12 bytes.
  EXPECT_EQ(starts("aaaaaaaaa\nbb\n\ncccc\n  dddd\n\neeeeeeeeeeeeeeeeeeeee\n", 12), (std::vector<std::size_t>{0, 14, 27}));
  // No line after a blank one within reach: the first line start past each chunk.
  EXPECT_EQ(starts("aaaa\nbbbb\ncccc\ndddd\n", 5), (std::vector<std::size_t>{0, 5, 10, 15}));
  // A rest shorter than half a chunk stays with the last chunk.
  EXPECT_EQ(starts("aaaa\nbbbb\n\n", 5), (std::vector<std::size_t>{0, 5}));
}

}  // namespace
