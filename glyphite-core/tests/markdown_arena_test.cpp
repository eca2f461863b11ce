// The parse tree's arena: blocks come zeroed, keep their bytes when they grow (in place or by a
// copy into a later chunk), and the scope decides which arena cmark-gfm's calls reach.
#include <gtest/gtest.h>

#include <cmark-gfm.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../src/markdown/node_arena.hpp"

namespace {

using glyphite::markdown::ArenaScope;
using glyphite::markdown::NodeArena;

bool all_zero(const void* block, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(block);
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

TEST(NodeArena, BlocksAreZeroedAndKeepTheirBytesAsTheyGrow) {
  NodeArena arena;
  const ArenaScope scope(arena);
  cmark_mem* mem = NodeArena::allocator();

  // A buffer that grows step by step, as a paragraph's text does, across several chunks, with
  // other blocks made between the steps (so some steps grow in place and some copy).
  std::string expected;
  char* buffer = nullptr;
  std::vector<void*> others;
  for (std::size_t size = 16; size < 3 * 1024 * 1024; size = size * 3 / 2) {
    buffer = static_cast<char*>(mem->realloc(buffer, size));
    ASSERT_NE(buffer, nullptr);
    EXPECT_TRUE(all_zero(buffer + expected.size(), size - expected.size())) << size;
    EXPECT_EQ(std::memcmp(buffer, expected.data(), expected.size()), 0) << size;
    while (expected.size() < size) expected.push_back(static_cast<char>('a' + expected.size() % 26));
    std::memcpy(buffer, expected.data(), size);
    if (size % 2) {
      void* other = mem->calloc(3, 40);
      ASSERT_NE(other, nullptr);
      EXPECT_TRUE(all_zero(other, 120));
      std::memset(other, 0xAB, 120);
      others.push_back(other);
    }
  }
  // Shrinking the newest block and growing it again gives zeros past the kept part.
  char* last = static_cast<char*>(mem->calloc(1, 64));
  std::memset(last, 0xFF, 64);
  last = static_cast<char*>(mem->realloc(last, 8));
  last = static_cast<char*>(mem->realloc(last, 64));
  EXPECT_TRUE(all_zero(last + 8, 56));
  EXPECT_EQ(static_cast<unsigned char>(last[7]), 0xFF);
  // A block larger than any chunk so far.
  void* large = mem->calloc(1, 100 * 1024 * 1024);
  ASSERT_NE(large, nullptr);
  EXPECT_TRUE(all_zero(large, 4096));
  // Blocks made earlier are untouched by all of this.
  for (void* other : others) EXPECT_EQ(static_cast<unsigned char*>(other)[119], 0xAB);
}

// Each thread has its own current arena, and outside every scope the C library serves.
TEST(NodeArena, ScopesArePerThreadAndNest) {
  cmark_mem* mem = NodeArena::allocator();
  void* outside = mem->calloc(1, 32);
  ASSERT_NE(outside, nullptr);
  mem->free(outside);

  std::vector<std::thread> threads;
  std::vector<int> ok(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      NodeArena outer;
      const ArenaScope outer_scope(outer);
      auto* a = static_cast<int*>(mem->calloc(1000, sizeof(int)));
      {
        NodeArena inner;
        const ArenaScope inner_scope(inner);
        auto* b = static_cast<int*>(mem->calloc(1000, sizeof(int)));
        for (int i = 0; i < 1000; ++i) b[i] = -1;
      }
      // Back in the outer arena: growing its newest block keeps its bytes.
      for (int i = 0; i < 1000; ++i) a[i] = t * 1000 + i;
      a = static_cast<int*>(mem->realloc(a, 5000 * sizeof(int)));
      bool same = true;
      for (int i = 0; i < 1000; ++i) same = same && a[i] == t * 1000 + i;
      ok[static_cast<std::size_t>(t)] = same ? 1 : 0;
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int value : ok) EXPECT_EQ(value, 1);
}

TEST(NodeArena, FreedBlocksAreUsedAgainZeroed) {
  NodeArena arena;
  const ArenaScope scope(arena);
  cmark_mem* mem = NodeArena::allocator();
  // As a table row of a hundred cells is parsed and dropped, line after line: each cell's
  // buffer, its text and the growing list of cells, all freed before the next row.
  for (int row = 0; row < 20000; ++row) {
    std::vector<void*> blocks;
    void* cells = nullptr;
    for (std::size_t cell = 1; cell <= 100; ++cell) {
      void* buffer = mem->calloc(1, 24);
      void* text = mem->calloc(1, 5);
      ASSERT_TRUE(buffer && text);
      ASSERT_TRUE(all_zero(buffer, 24) && all_zero(text, 5)) << row << " " << cell;
      std::memset(buffer, 0xAB, 24);
      std::memset(text, 0xCD, 5);
      blocks.push_back(buffer);
      blocks.push_back(text);
      if ((cell & (cell - 1)) == 0) cells = mem->realloc(cells, (2 * cell - 1) * 40);
      ASSERT_NE(cells, nullptr);
    }
    for (void* block : blocks) mem->free(block);
    mem->free(cells);
  }
  // The rows need some tens of kilobytes at a time; kept for ever they would be over 60 MB.
  EXPECT_LT(arena.mapped_bytes(), 4u * 1024 * 1024);
}

}  // namespace
