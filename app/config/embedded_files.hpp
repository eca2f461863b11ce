// Lookup and decoding of embedded frontend files.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "embedded_table.hpp"

namespace tarnwick::config {

// The table built from the frontend folder at build time.
const EmbeddedTable& frontend_files();

// The entry with exactly this key, or nullptr.
const EmbeddedEntry* find_exact(const EmbeddedTable& table, std::string_view key);

// The entry that serves a request path: the path itself, then path + ".html", then
// path + "/index.html", at last the viewer page "/index.html". Null only when the table has
// no viewer page either.
const EmbeddedEntry* find_for_request(const EmbeddedTable& table, std::string_view path);

// The entry's original bytes. Fails on a stream that is corrupt or not of the recorded size.
std::expected<std::string, std::string> decode_entry(const EmbeddedEntry& entry);

// A media type for a key, by its extension.
std::string_view media_type_for(std::string_view key);

}  // namespace tarnwick::config
