/*
 * Serves the embedded frontend files. find_exact binary-searches the table's key-sorted entries.
 * find_for_request tries a series of fallbacks that ends at the viewer page. decode_entry inflates
 * an entry's Brotli stream and checks it against the recorded size, and media_type_for picks a
 * content type from the key's ending.
 */
#include "embedded_files.hpp"

#include <algorithm>
#include <cstring>

#include <brotli/decode.h>

namespace tarnwick::config {

namespace generated {
extern const EmbeddedTable table;
}

const EmbeddedTable& frontend_files() { return generated::table; }

const EmbeddedEntry* find_exact(const EmbeddedTable& table, std::string_view key) {
  // lower_bound is correct only because the entries are sorted by key bytes, and string_view
  // compares bytewise in that same order.
  const auto it = std::ranges::lower_bound(table.entries, key, {},
                                           [](const EmbeddedEntry& e) { return std::string_view(e.key); });
  if (it == table.entries.end() || std::string_view(it->key) != key) return nullptr;
  return &*it;
}

const EmbeddedEntry* find_for_request(const EmbeddedTable& table, std::string_view path) {
  if (const EmbeddedEntry* e = find_exact(table, path)) return e;
  const std::string base(path);
  if (const EmbeddedEntry* e = find_exact(table, base + ".html")) return e;
  if (const EmbeddedEntry* e = find_exact(table, base + "/index.html")) return e;
  // For "/docs" the lookups are "/docs", "/docs.html", "/docs/index.html" and then "/index.html".
  return find_exact(table, "/index.html");
}

std::expected<std::string, std::string> decode_entry(const EmbeddedEntry& entry) {
  // One spare byte tells a stream longer than recorded apart from an exact fit.
  std::string out(entry.decoded_size + 1, '\0');
  std::size_t size = out.size();
  const BrotliDecoderResult result = BrotliDecoderDecompress(
      entry.compressed_size, entry.compressed, &size, reinterpret_cast<std::uint8_t*>(out.data()));
  // A stream that does not fit the buffer fails the result check, and one that stops short fails
  // the size check.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != entry.decoded_size) {
    return std::unexpected("embedded file " + std::string(entry.key) + " is corrupt");
  }
  out.resize(size);
  return out;
}

std::string_view media_type_for(std::string_view key) {
  static constexpr std::pair<std::string_view, std::string_view> types[] = {
      {".html", "text/html"},       {".js", "text/javascript"}, {".css", "text/css"},
      {".svg", "image/svg+xml"},    {".png", "image/png"},      {".json", "application/json"},
      {".ico", "image/x-icon"},     {".woff2", "font/woff2"},   {".txt", "text/plain"},
  };
  for (const auto& [ext, type] : types) {
    // Suffixes compare case-sensitively, so "/INDEX.HTML" falls through to
    // application/octet-stream.
    if (key.ends_with(ext)) return type;
  }
  return "application/octet-stream";
}

}  // namespace tarnwick::config
