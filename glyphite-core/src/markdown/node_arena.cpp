#include "node_arena.hpp"

#include <cmark-gfm.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace glyphite::markdown {
namespace {

thread_local NodeArena* current_arena = nullptr;

// The tree holds pointers and integers only, so their alignment is enough; a million blocks
// would waste megabytes on the C library's sixteen.
constexpr std::size_t alignment = alignof(std::size_t);
// Each block starts with its size, so a block can be copied when it grows.
constexpr std::size_t header = sizeof(std::size_t);
constexpr std::size_t huge_page = 2 * 1024 * 1024;
constexpr std::size_t largest_chunk = 64 * 1024 * 1024;

std::size_t rounded(std::size_t size) { return (size + alignment - 1) & ~(alignment - 1); }

std::size_t& size_of(void* block) { return *reinterpret_cast<std::size_t*>(static_cast<char*>(block) - header); }

// Outside every scope (nothing of a tree is touched there) the allocator is the C library's.
void* arena_calloc(std::size_t count, std::size_t size) {
  if (!current_arena) return std::calloc(count, size);
  if (size != 0 && count > static_cast<std::size_t>(-1) / 2 / size) return nullptr;
  return current_arena->allocate(count * size);
}

void* arena_realloc(void* block, std::size_t size) {
  if (!current_arena) return std::realloc(block, size);
  return current_arena->reallocate(block, size);
}

void arena_free(void* block) {
  if (!current_arena) {
    std::free(block);
  } else if (block) {
    current_arena->release(block);
  }
}

cmark_mem arena_allocator = {arena_calloc, arena_realloc, arena_free};

}  // namespace

cmark_mem* NodeArena::allocator() { return &arena_allocator; }

NodeArena::~NodeArena() {
  for (const Chunk& chunk : chunks_) munmap(chunk.base, chunk.size);
}

bool NodeArena::add_chunk(std::size_t at_least) {
  std::size_t size = std::max(next_chunk_size_, rounded(at_least + header));
  if (size >= huge_page) size = (size + huge_page - 1) & ~(huge_page - 1);
  void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return false;  // cmark-gfm reports a null block and stops
  // Huge pages only where a chunk fills them, so a small document costs no more than before.
  if (size >= huge_page) madvise(base, size, MADV_HUGEPAGE);
  chunks_.push_back({static_cast<char*>(base), size});
  next_ = static_cast<char*>(base);
  end_ = next_ + size;
  last_block_ = nullptr;
  next_chunk_size_ = std::min(next_chunk_size_ * 2, largest_chunk);
  return true;
}

// Blocks up to this size are kept when freed; larger ones are few and are dropped with the arena.
constexpr std::size_t largest_kept = 16 * 1024;

std::size_t NodeArena::mapped_bytes() const {
  std::size_t total = 0;
  for (const Chunk& chunk : chunks_) total += chunk.size;
  return total;
}

bool NodeArena::owns(const void* block) const {
  const char* p = static_cast<const char*>(block);
  for (auto chunk = chunks_.rbegin(); chunk != chunks_.rend(); ++chunk) {
    if (p > chunk->base && p < chunk->base + chunk->size) return true;
  }
  return false;
}

void NodeArena::release(void* block) {
  // A block from outside the arena (made before a scope was entered) is the C library's.
  if (!owns(block)) {
    std::free(block);
    return;
  }
  const std::size_t capacity = rounded(size_of(block));
  if (capacity == 0 || capacity > largest_kept) return;
  if (block == last_block_) last_block_ = nullptr;  // it no longer grows where it stands
  const std::size_t words = capacity / alignment;
  if (free_.size() <= words) free_.resize(words + 1, nullptr);
  *static_cast<void**>(block) = free_[words];
  free_[words] = block;
}

// Fresh mappings are zero-filled, and a block used again is cleared, so every block starts
// zeroed, as calloc's must. A block's capacity is its size rounded up.
void* NodeArena::allocate(std::size_t size) {
  const std::size_t words = rounded(size) / alignment;
  if (words < free_.size() && free_[words]) {
    void* block = free_[words];
    free_[words] = *static_cast<void**>(block);
    std::memset(block, 0, rounded(size));
    size_of(block) = size;
    return block;
  }
  const std::size_t needed = header + rounded(size);
  if (static_cast<std::size_t>(end_ - next_) < needed && !add_chunk(needed)) return nullptr;
  char* block = next_ + header;
  next_ += needed;
  size_of(block) = size;
  last_block_ = block;
  return block;
}

void* NodeArena::reallocate(void* block, std::size_t size) {
  if (!block) return allocate(size);
  const std::size_t old_size = size_of(block);
  if (block == last_block_) {
    // The newest block grows where it stands when its chunk has room: a buffer that grows line
    // by line is copied only when it reaches the end of a chunk.
    char* const start = static_cast<char*>(block);
    if (start + rounded(size) <= end_) {
      if (size < old_size) std::memset(start + size, 0, old_size - size);  // keep the unused rest zero
      next_ = start + rounded(size);
      size_of(block) = size;
      return block;
    }
  } else if (size <= old_size) {
    return block;
  }
  void* grown = allocate(size);
  if (grown) {
    std::memcpy(grown, block, std::min(old_size, size));
    release(block);
  }
  return grown;
}

ArenaScope::ArenaScope(NodeArena& arena) : previous_(current_arena) { current_arena = &arena; }
ArenaScope::~ArenaScope() { current_arena = previous_; }

}  // namespace glyphite::markdown
