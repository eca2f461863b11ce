// The app facility: what the build fixed about the application.
#include "common/app_core.hpp"
#include "common/operations.hpp"

namespace platform {

void add_app_operations(OperationTable& table) {
  table.emplace("app.name", [](AppCore& core, CommandCall& call) { call.resolve(JsonValue(core.context().product_name)); });
  table.emplace("app.version", [](AppCore& core, CommandCall& call) { call.resolve(JsonValue(core.context().version)); });
  table.emplace("app.identifier",
                [](AppCore& core, CommandCall& call) { call.resolve(JsonValue(core.context().identifier)); });
  // Not a packaged bundle of any kind.
  table.emplace("app.bundle_type", [](AppCore&, CommandCall& call) { call.resolve(JsonValue(nullptr)); });
  table.emplace("app.framework_version",
                [](AppCore& core, CommandCall& call) { call.resolve(JsonValue(core.backend().framework_version())); });
}

}  // namespace platform
