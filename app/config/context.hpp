// The application context that the framework's builder takes.
#pragma once

#include <string>
#include <vector>

#include "app_config.hpp"
#include "embedded_table.hpp"
#include "platform/app.hpp"

namespace tarnwick::config {

// Builds the context once; start-up calls it on the context thread. It serves the frontend
// table, grants the capability's operations and carries the window icon.
platform::AppContext generated_context();

// A context serving another embedded table (test programs with pages of their own).
platform::AppContext context_for(const EmbeddedTable& table);

// Every allowed operation key, facility by facility.
std::vector<std::string> capability_keys();

// The opener plugin's scope, for registering the plugin.
std::vector<std::string> opener_scope();

// The version of the package information.
SemanticVersion package_version();

}  // namespace tarnwick::config
