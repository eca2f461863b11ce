/*
 * Routes a page's named command call to its body through a sorted table built at compile time. A
 * synchronous handler reads the named arguments in order, runs the body and answers with the
 * result as JSON or with the error text. Four commands instead move the whole call into a detached
 * runtime task, which reads the arguments and answers when it finishes. Any exception from
 * reading, a body or an answer becomes a rejection that starts with the command's own prefix,
 * unless the call was already answered.
 */
#include "dispatcher.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <new>
#include <expected>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "broadcasts.hpp"
#include "file_commands.hpp"
#include "file_watching.hpp"
#include "preferences.hpp"
#include "records.hpp"
#include "render_commands.hpp"
#include "state_commands.hpp"
#include "window_commands.hpp"
#include "windows.hpp"

namespace tarnwick {
namespace {

using platform::CommandCall;
using platform::JsonText;
using platform::JsonValue;

// --- argument kinds --------------------------------------------------------------------------
// Each reads one key through the framework's argument reader and gives the value or the
// framework's rejection text.

struct Text {
  using value_type = std::string;
  std::string_view key;
  std::expected<value_type, std::string> read(const CommandCall& call) const { return call.text(key); }
};

struct OptionalText {
  using value_type = std::optional<std::string>;
  std::string_view key;
  std::expected<value_type, std::string> read(const CommandCall& call) const { return call.optional_text(key); }
};

struct U32 {
  using value_type = std::uint32_t;
  std::string_view key;
  std::expected<value_type, std::string> read(const CommandCall& call) const { return call.u32(key); }
};

struct Flag {
  using value_type = bool;
  std::string_view key;
  std::expected<value_type, std::string> read(const CommandCall& call) const { return call.flag(key); }
};

// The key's JSON value is handed to decode_app_preferences through the call's decode reader.
// ScrollSync below does the same with its own decoder.
struct Preferences {
  using value_type = AppPreferences;
  std::string_view key;
  std::expected<value_type, std::string> read(const CommandCall& call) const {
    return call.decode(key, [](const JsonValue& v) { return decode_app_preferences(v); });
  }
};

struct ScrollSync {
  using value_type = ScrollSyncPayload;
  std::string_view key;
  std::expected<value_type, std::string> read(const CommandCall& call) const {
    return call.decode(key, [](const JsonValue& v) { return decode_scroll_sync_payload(v); });
  }
};

// Stores a read value in its slot, or leaves the slot empty and records the rejection text. The
// returned bool lets the caller's fold stop.
template <class Kind>
bool read_one(const CommandCall& call, const Kind& kind, std::optional<typename Kind::value_type>& slot,
              std::string& failure) {
  auto value = kind.read(call);
  if (!value) {
    failure = std::move(value.error());
    return false;
  }
  slot.emplace(std::move(*value));
  return true;
}

// Reads the keys in the order given; the first that fails ends the reading with its rejection.
template <class... Kinds>
std::expected<std::tuple<typename Kinds::value_type...>, std::string> read_arguments(const CommandCall& call,
                                                                                      const Kinds&... kinds) {
  // Optional slots let each value be built only once it has been read, so value types need no
  // default constructor.
  std::tuple<std::optional<typename Kinds::value_type>...> slots;
  std::string failure;
  const bool all = [&]<std::size_t... I>(std::index_sequence<I...>) {
    // The && fold runs left to right and short-circuits, so no key after the first failure is
    // read. With Text{"path"}, Text{"content"} and a bad path, only the path's rejection is
    // reported.
    return (read_one(call, kinds, std::get<I>(slots), failure) && ...);
  }(std::index_sequence_for<Kinds...>{});
  if (!all) return std::unexpected(std::move(failure));
  // Every slot is filled at this point, so each dereference is of a set optional. The values move
  // out into a plain tuple.
  return std::apply([](auto&... s) { return std::tuple<typename Kinds::value_type...>(std::move(*s)...); }, slots);
}

// --- answers ---------------------------------------------------------------------------------

JsonText to_json(const std::string& text) { return JsonText::string(text); }
// Booleans and null are written as bare JSON literals; text goes through the JSON string writer.
JsonText to_json(bool flag) { return JsonText{flag ? "true" : "false"}; }
// A missing optional text answers null, and a present one answers a JSON string.
JsonText to_json(const std::optional<std::string>& text) { return text ? JsonText::string(*text) : JsonText::null(); }
JsonText to_json(const AppPreferences& prefs) { return JsonText{encode_app_preferences(prefs)}; }

// Builds the JSON array by hand, with commas only between items. {"a","b"} becomes ["a","b"], and
// an empty list becomes [].
JsonText to_json(const std::vector<std::string>& texts) {
  JsonText out{"["};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) out.text += ',';
    tarnwick::json::append_json_string(out.text, texts[i]);
  }
  out.text += ']';
  return out;
}

// Each window is written by its own encoder, so the objects appear exactly as encode_window_info
// renders them.
JsonText to_json(const std::vector<WindowInfo>& windows) {
  JsonText out{"["};
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (i) out.text += ',';
    out.text += encode_window_info(windows[i]);
  }
  out.text += ']';
  return out;
}

// A result becomes its JSON; an error text rejects the call as a JSON string.
template <class T>
void respond(CommandCall& call, const std::expected<T, std::string>& result) {
  // A void result answers null. Otherwise the to_json overload chosen by T renders the value.
  if (!result) {
    call.reject_text(result.error());
  } else if constexpr (std::is_void_v<T>) {
    call.resolve(JsonText::null());
  } else {
    call.resolve(to_json(*result));
  }
}

// A synchronous command: the keys are read here on the UI thread, then the body runs and its
// result answers the call. `body` takes the call (for its implicit arguments) and the values.
template <class Body, class... Kinds>
void run_sync(CommandCall& call, Body body, const Kinds&... kinds) {
  // A rejected argument answers the call, and the body never runs.
  auto args = read_arguments(call, kinds...);
  if (!args) {
    call.reject_text(args.error());
    return;
  }
  // The body sees the call as const and receives the read values moved out of the tuple, in key
  // order.
  auto result = std::apply([&](auto&... values) { return body(std::as_const(call), std::move(values)...); }, *args);
  respond(call, result);
}

// Wraps a body that cannot fail in the expected shape that respond takes.
template <class T>
std::expected<T, std::string> always(T value) {
  return value;
}

// Declared ahead so answer_failure can use it; its definition needs the table defined further
// down.
std::string_view failure_prefix(std::string_view name);

// Rethrows only to classify the failure. An allocation failure reads "out of memory", a standard
// exception gives its what() text, and anything else reads "unknown failure".
std::string failure_cause(std::exception_ptr failure) {
  try {
    std::rethrow_exception(std::move(failure));
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

// A body or its argument reading failed in a way it does not report itself.
void answer_failure(CommandCall& call, std::exception_ptr failure) {
  // A call that is already answered keeps its answer. Otherwise the text is the command's prefix
  // plus the cause, for example "Failed to read file: out of memory".
  if (call.answered()) return;
  std::string text(failure_prefix(call.name()));
  text += failure_cause(std::move(failure));
  try {
    call.reject_text(text);
  } catch (...) {
    // Not even the answer could be made; the call's own end answers the page.
  }
}

// --- the four task commands -------------------------------------------------------------------
// Each task owns the whole call and reads its keys when it first runs on a runtime worker.

platform::Task<void> open_file_dialog_task(CommandCall& call) {
  // Unlike the other three tasks, this one reads no keys, because the dialog needs only the app
  // handle.
  auto result = co_await open_file_dialog(call.app());
  respond(call, result);
}

platform::Task<void> open_editor_window_task(CommandCall& call) {
  auto args = read_arguments(call, Text{"filePath"}, Text{"previewWindow"});
  if (!args) {
    call.reject_text(args.error());
    co_return;
  }
  auto result =
      co_await open_editor_window(call.app(), std::move(std::get<0>(*args)), std::move(std::get<1>(*args)));
  respond(call, result);
}

// start_file_watcher is called without co_await. The task only moves the argument reading and the
// answer onto a runtime worker.
platform::Task<void> start_file_watcher_task(CommandCall& call) {
  auto args = read_arguments(call, Text{"filePath"}, Text{"windowLabel"});
  if (!args) {
    call.reject_text(args.error());
    co_return;
  }
  respond(call, start_file_watcher(call.app(), std::get<0>(*args), std::get<1>(*args)));
}

// The path and theme strings move into the render operation, and the call is answered once the
// awaited render completes.
platform::Task<void> render_file_to_html_task(CommandCall& call) {
  auto args = read_arguments(call, Text{"path"}, Text{"theme"});
  if (!args) {
    call.reject_text(args.error());
    co_return;
  }
  auto result =
      co_await render_file_to_html(call.app(), std::move(std::get<0>(*args)), std::move(std::get<1>(*args)));
  respond(call, result);
}

// Hands the whole call to a new task and forgets the task; the task answers the call. When the
// runtime has stopped, the task never runs and the dropped call answers for itself.
using TaskBody = platform::Task<void> (*)(CommandCall&);

// Takes the call by value, so the coroutine frame owns it. The body's reference then stays valid
// across every suspension until the task ends.
platform::Task<void> guarded_task(CommandCall call, TaskBody body) {
  std::exception_ptr failure;
  try {
    co_await body(call);
  } catch (...) {
    failure = std::current_exception();
  }
  // A body that threw may already have answered; in that case answer_failure leaves the call
  // alone.
  if (failure) answer_failure(call, std::move(failure));
}

void respond_when_done(CommandCall& call, TaskBody task) {
  platform::Runtime& runtime = call.app().runtime();
  // The call is moved into the task and the task is detached, so nothing here waits for it or
  // keeps it.
  runtime.spawn(guarded_task(std::move(call), task)).detach();
}

// --- the table --------------------------------------------------------------------------------

using Handler = void (*)(CommandCall&);

// One row a command: its name, the start of its error text for a failure that its body does not
// report itself (an allocation that fails: the call is answered with it and the cause, never left
// to end the program), its handler, and whether it runs as a runtime task.
struct Entry {
  std::string_view name;
  std::string_view failure_prefix;
  Handler handler;
  // Set only for the four rows whose handler passes the call to respond_when_done.
  bool task = false;
};

// Rows must stay in name order; the asserts below fail the build otherwise, because find_entry
// searches by halving.
constexpr auto kTable = std::to_array<Entry>({
    {"broadcast_scroll_link", "Failed to broadcast scroll-link: ",
     [](CommandCall& c) {
       run_sync(c, [](const CommandCall& call, bool enabled) { return broadcast_scroll_link(call.app(), enabled); },
                Flag{"enabled"});
     }},
    {"broadcast_scroll_sync", "Failed to broadcast scroll sync: ",
     [](CommandCall& c) {
       run_sync(
           c,
           [](const CommandCall& call, ScrollSyncPayload payload) {
             return broadcast_scroll_sync(call.app(), payload);
           },
           ScrollSync{"payload"});
     }},
    {"broadcast_theme_change", "Failed to broadcast theme change: ",
     [](CommandCall& c) {
       run_sync(
           c, [](const CommandCall& call, std::string theme) { return broadcast_theme_change(call.app(), theme); },
           Text{"theme"});
     }},
    {"clear_opened_files", "Failed to clear opened files: ",
     [](CommandCall& c) { run_sync(c, [](const CommandCall& call) { return clear_opened_files(call.app()); }); }},
    {"create_new_window_command", "Failed to create window: ",
     [](CommandCall& c) {
       run_sync(
           c,
           [](const CommandCall& call, std::optional<std::string> file_path) {
             return create_new_window_command(call.app(), file_path);
           },
           OptionalText{"filePath"});
     }},
    {"debug_dump_state", "Failed to dump state: ",
     [](CommandCall& c) { run_sync(c, [](const CommandCall& call) { return debug_dump_state(call.app()); }); }},
    {"focus_window", "Failed to focus window: ",
     [](CommandCall& c) {
       run_sync(
           c, [](const CommandCall& call, std::string label) { return focus_window(call.app(), label); },
           Text{"windowLabel"});
     }},
    {"format_json_pretty", "Failed to pretty-print JSON: ",
     [](CommandCall& c) {
       // format_json_pretty and the other content bodies ignore the call and take only their read
       // keys.
       run_sync(c, [](const CommandCall&, std::string content) { return format_json_pretty(content); },
                Text{"content"});
     }},
    {"get_all_windows", "Failed to list windows: ",
     [](CommandCall& c) { run_sync(c, [](const CommandCall& call) { return get_all_windows(call.app()); }); }},
    {"get_file_path_from_window_label", "Failed to get file path: ",
     [](CommandCall& c) {
       // The label comes from the calling window itself, not from an argument.
       run_sync(c, [](const CommandCall& call) { return get_file_path_from_window_label(call.window()); });
     }},
    {"get_opened_files", "Failed to get opened files: ",
     [](CommandCall& c) { run_sync(c, [](const CommandCall& call) { return get_opened_files(call.app()); }); }},
    {"get_preferences", "Failed to access store: ",
     [](CommandCall& c) { run_sync(c, [](const CommandCall& call) { return get_preferences(call.app()); }); }},
    {"get_syntax_css", "Failed to generate syntax CSS: ",
     [](CommandCall& c) {
       run_sync(c, [](const CommandCall&, std::string theme) { return get_syntax_css(theme); }, Text{"theme"});
     }},
    {"is_writable", "Failed to get metadata: ",
     [](CommandCall& c) {
       // This row's prefix matches the start of the body's own error text, so both failure paths
       // read alike.
       run_sync(c, [](const CommandCall&, std::string path) { return is_writable(path); }, Text{"path"});
     }},
    {"open_editor_window", "Failed to create editor window: ",
     [](CommandCall& c) { respond_when_done(c, &open_editor_window_task); }, true},
    {"open_file_dialog", "Failed to open file dialog: ",
     [](CommandCall& c) { respond_when_done(c, &open_file_dialog_task); }, true},
    {"parse_json_with_theme", "Failed to render JSON: ",
     [](CommandCall& c) {
       run_sync(
           c,
           [](const CommandCall&, std::string content, std::string theme) {
             return parse_json_with_theme(content, theme);
           },
           Text{"content"}, Text{"theme"});
     }},
    {"parse_markdown", "Failed to render Markdown: ",
     [](CommandCall& c) {
       // parse_markdown returns a plain value, so always wraps it; the row's prefix then covers
       // only failures that the body throws.
       run_sync(c, [](const CommandCall&, std::string content) { return always(parse_markdown(content)); },
                Text{"content"});
     }},
    {"parse_markdown_with_theme", "Failed to render Markdown: ",
     [](CommandCall& c) {
       run_sync(
           c,
           [](const CommandCall&, std::string content, std::string theme) {
             return always(parse_markdown_with_theme(content, theme));
           },
           Text{"content"}, Text{"theme"});
     }},
    {"parse_yaml_with_theme", "Failed to render YAML: ",
     [](CommandCall& c) {
       run_sync(
           c,
           [](const CommandCall&, std::string content, std::string theme) {
             return parse_yaml_with_theme(content, theme);
           },
           Text{"content"}, Text{"theme"});
     }},
    {"read_file", "Failed to read file: ",
     [](CommandCall& c) {
       run_sync(c, [](const CommandCall&, std::string path) { return read_file(path); }, Text{"path"});
     }},
    {"refresh_preview", "Failed to refresh preview: ",
     [](CommandCall& c) {
       run_sync(
           c, [](const CommandCall& call, std::string window) { return refresh_preview(call.app(), window); },
           Text{"window"});
     }},
    {"remove_window_from_tracking", "Failed to remove window from tracking: ",
     [](CommandCall& c) {
       run_sync(
           c,
           [](const CommandCall& call, std::string label) { return remove_window_from_tracking(call.app(), label); },
           Text{"windowLabel"});
     }},
    {"render_file_to_html", "Failed to render file: ",
     [](CommandCall& c) { respond_when_done(c, &render_file_to_html_task); }, true},
    {"save_preferences", "Failed to save preferences: ",
     [](CommandCall& c) {
       run_sync(
           c, [](const CommandCall& call, AppPreferences prefs) { return save_preferences(call.app(), prefs); },
           Preferences{"preferences"});
     }},
    {"save_window_size", "Failed to save preferences: ",
     [](CommandCall& c) {
       // Uses the same error prefix as save_preferences, so a thrown failure here also reads
       // "Failed to save preferences: ". Width is read before height, so a bad width rejects the
       // call before height is read.
       run_sync(
           c,
           [](const CommandCall& call, std::uint32_t width, std::uint32_t height) {
             return save_window_size(call.app(), width, height);
           },
           U32{"width"}, U32{"height"});
     }},
    {"show_window", "Failed to show window: ",
     [](CommandCall& c) {
       run_sync(
           c, [](const CommandCall& call, std::string label) { return show_window(call.app(), label); },
           Text{"windowLabel"});
     }},
    {"start_file_watcher", "Failed to watch file: ",
     [](CommandCall& c) { respond_when_done(c, &start_file_watcher_task); }, true},
    {"stop_file_watcher", "Failed to stop file watcher: ",
     [](CommandCall& c) {
       run_sync(
           c, [](const CommandCall& call, std::string label) { return stop_file_watcher(call.app(), label); },
           Text{"windowLabel"});
     }},
    {"write_file", "Failed to write file: ",
     [](CommandCall& c) {
       run_sync(
           c, [](const CommandCall&, std::string path, std::string content) { return write_file(path, content); },
           Text{"path"}, Text{"content"});
     }},
});

// Thirty rows: the four task commands and twenty-six synchronous ones.
static_assert(kTable.size() == 30);
static_assert(std::ranges::none_of(kTable, [](std::string_view prefix) { return prefix.empty(); },
                                   &Entry::failure_prefix),
              "each command has the start of its error text");
// Sorted by name with no repeats, both checked at compile time, so lower_bound can find each name
// by halving.
static_assert(std::ranges::is_sorted(kTable, {}, &Entry::name), "the table is searched by halving");
static_assert(std::ranges::adjacent_find(kTable, {}, &Entry::name) == kTable.end(), "each name once");

const Entry* find_entry(std::string_view name) {
  // lower_bound returns the first row not below the name, so the match must still be checked.
  // "open_file" lands on "open_file_dialog" and yields null.
  auto it = std::ranges::lower_bound(kTable, name, {}, &Entry::name);
  if (it == kTable.end() || it->name != name) return nullptr;
  return &*it;
}

std::string_view failure_prefix(std::string_view name) {
  const Entry* entry = find_entry(name);
  // An unknown name still gets the prefix "Failed: ", so a failure answer always has one.
  return entry ? entry->failure_prefix : std::string_view("Failed: ");
}

// Built once at compile time in table order, which is alphabetical.
constexpr auto kNames = [] {
  std::array<std::string_view, kTable.size()> names{};
  for (std::size_t i = 0; i < kTable.size(); ++i) names[i] = kTable[i].name;
  return names;
}();

}  // namespace

// An unknown name returns false and leaves the call unanswered for the caller. A known name
// returns true once its handler has run or has handed the call to a task.
bool dispatch_command(CommandCall& call) {
  const Entry* entry = find_entry(call.name());
  if (!entry) return false;
  try {
    entry->handler(call);
  } catch (...) {
    // A throw out of the handler becomes a rejection with the row's prefix, so no command failure
    // escapes to the framework.
    answer_failure(call, std::current_exception());
  }
  return true;
}

// The span views the static array, so it stays valid for the whole program.
std::span<const std::string_view> command_names() { return kNames; }

// False for synchronous rows and for unknown names alike.
bool is_task_command(std::string_view name) {
  const Entry* entry = find_entry(name);
  return entry && entry->task;
}

}  // namespace tarnwick
