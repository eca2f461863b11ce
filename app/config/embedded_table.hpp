// The shape of a table of embedded frontend files, as the embed_files build tool writes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tarnwick::config {

// One file: its key ("/" + relative path) and its bytes as one Brotli stream.
struct EmbeddedEntry {
  const char* key;
  const unsigned char* compressed;
  std::size_t compressed_size;
  std::size_t decoded_size;
};

// The CSP hash source of one inline script or style of an HTML page.
struct PageHash {
  const char* page;
  const char* hash;
};

struct EmbeddedTable {
  std::span<const EmbeddedEntry> entries;  // sorted by key bytes
  std::span<const char* const> script_hashes;
  std::span<const PageHash> page_hashes;
  std::span<const unsigned char> icon_rgba;  // rows top to bottom, 4 bytes a pixel
  std::uint32_t icon_width;
  std::uint32_t icon_height;
};

}  // namespace tarnwick::config
