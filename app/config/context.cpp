/*
 * Turns the constant description and capability tables into the framework's AppContext.
 * context_for copies the identity strings, flattens the grants into "facility.operation" keys and
 * installs an asset resolver over an embedded table. generated_context checks the version and then
 * serves the built-in frontend table.
 */
#include "context.hpp"

#include <cstdio>

#include "capability.hpp"
#include "embedded_files.hpp"

namespace tarnwick::config {

std::vector<std::string> capability_keys() {
  std::vector<std::string> keys;
  for (const FacilityGrant& grant : granted_operations()) {
    for (std::string_view op : grant.operations) {
      keys.push_back(std::string(grant.facility) + "." + std::string(op));
    }
  }
  return keys;
}

std::vector<std::string> opener_scope() {
  const auto patterns = opener_url_scope();
  return {patterns.begin(), patterns.end()};
}

SemanticVersion package_version() {
  // The version is a constant that parses; a failure here is a build mistake.
  return parse_semantic_version(kVersionText).value();
}

platform::AppContext context_for(const EmbeddedTable& table) {
  platform::AppContext context;
  context.identifier = std::string(kIdentifier);
  context.product_name = std::string(kProductName);
  context.version = std::string(kVersionText);
  context.capability = capability_keys();
  // The lambda keeps a reference to table, so the table must outlive the context. A path without a
  // leading slash gets one, so "app.js" and "/app.js" find the same entry.
  context.resolve_asset = [&table](std::string_view path) -> std::optional<platform::Asset> {
    const std::string key = path.starts_with('/') ? std::string(path) : std::string("/").append(path);
    const EmbeddedEntry* entry = find_for_request(table, key);
    if (!entry) return std::nullopt;
    auto bytes = decode_entry(*entry);
    // A corrupt entry is logged and treated as missing.
    if (!bytes) {
      std::fprintf(stderr, "Tarnwick: %s\n", bytes.error().c_str());
      return std::nullopt;
    }
    return platform::Asset{std::string(media_type_for(entry->key)), std::move(*bytes)};
  };
  context.window_icon = {table.icon_width, table.icon_height, table.icon_rgba};
  return context;
}

platform::AppContext generated_context() {
  (void)package_version();
  return context_for(frontend_files());
}

}  // namespace tarnwick::config
