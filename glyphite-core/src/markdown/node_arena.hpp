// Memory for one document's parse tree: cmark-gfm allocates every node, text and buffer through
// a cmark_mem, and a tree of a few megabytes of Markdown holds about a million of them. An arena
// hands them out from large zeroed blocks and drops them all at once, so no single allocation
// is freed, and large blocks ask the kernel for huge pages, which cuts the page faults of a
// fresh process by hundreds.
//
// cmark_mem carries no context, so the arena in use is the calling thread's current one: every
// call into cmark-gfm that may allocate or free for a tree runs inside an ArenaScope of the
// tree's arena.
#pragma once

#include <cstddef>
#include <vector>

struct cmark_mem;

namespace glyphite::markdown {

class NodeArena {
 public:
  NodeArena() = default;
  ~NodeArena();
  NodeArena(const NodeArena&) = delete;
  NodeArena& operator=(const NodeArena&) = delete;

  // The allocator that cmark-gfm calls; it serves the current arena.
  static cmark_mem* allocator();

  void* allocate(std::size_t size);
  void* reallocate(void* block, std::size_t size);
  // A freed block of the arena is kept for the next one of its size: a parser that makes and
  // frees a buffer per table cell it looks at keeps the memory of one row, not of every cell.
  void release(void* block);

  // The memory the arena holds from the kernel.
  std::size_t mapped_bytes() const;

 private:
  struct Chunk {
    char* base;
    std::size_t size;
  };
  bool add_chunk(std::size_t at_least);
  bool owns(const void* block) const;

  std::vector<Chunk> chunks_;
  char* next_ = nullptr;  // free space of the newest chunk
  char* end_ = nullptr;
  char* last_block_ = nullptr;  // the newest block, which may grow where it stands
  std::size_t next_chunk_size_ = 64 * 1024;
  // Freed blocks by their rounded size in words, each holding the next one of its size.
  std::vector<void*> free_;
};

// Makes `arena` the calling thread's current arena for its lifetime.
class ArenaScope {
 public:
  explicit ArenaScope(NodeArena& arena);
  ~ArenaScope();
  ArenaScope(const ArenaScope&) = delete;
  ArenaScope& operator=(const ArenaScope&) = delete;

 private:
  NodeArena* previous_;
};

}  // namespace glyphite::markdown
