// The one entry of every host command that a page calls: the name is looked up in a table of
// the 30 commands, the arguments are read by key in the table's order, and the body's result
// or error text answers the page.
#pragma once

#include <span>
#include <string_view>

#include <platform/app.hpp>

namespace tarnwick {

// True when the name is one of the 30 commands: the call has then been answered, or handed to a
// runtime task that answers it. False for any other name (compared whole, byte for byte): the
// call is left unanswered and the framework reports "Command NAME not found".
bool dispatch_command(platform::CommandCall& call);

// The names of the table, in byte order.
std::span<const std::string_view> command_names();

// The four commands that run as runtime tasks; every other command runs on the UI thread.
bool is_task_command(std::string_view name);

}  // namespace tarnwick
