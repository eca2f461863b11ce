// The framework operations that pages call by key (facility.operation), once the capability has
// allowed them. The backend-neutral facilities live here, one file each; the window system
// supplies the rest through NativeOperations.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/app.hpp"

namespace platform {

class AppCore;

// Runs on the main thread and answers its call.
using Operation = void (*)(AppCore& core, CommandCall& call);
using OperationTable = std::unordered_map<std::string_view, Operation>;

void add_app_operations(OperationTable& table);
void add_event_operations(OperationTable& table);
void add_opener_operations(OperationTable& table);
void add_path_operations(OperationTable& table);
void add_resources_operations(OperationTable& table);
void add_store_operations(OperationTable& table);
void add_window_operations(OperationTable& table);

// Runs an allowed operation: a backend-neutral one, else the backend's own; one that neither
// has is answered as not supported on this platform.
void run_operation(AppCore& core, CommandCall& call);

// The text argument `key`, or nothing once the call has been rejected with the reader's text.
std::optional<std::string> text_argument(CommandCall& call, std::string_view key);
// The value of the optional argument `key` as text; empty when it is missing or not text.
std::string optional_string(const CommandCall& call, std::string_view key);

}  // namespace platform
