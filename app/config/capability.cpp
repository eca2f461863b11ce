/*
 * Holds the capability as constant tables: one array of operation names per facility, and a grant
 * table that pairs each facility name with its array. granted_operations and opener_url_scope
 * return spans over this static storage, so callers may keep them for the life of the program. The
 * opener scope lists the address patterns the opener may pass on.
 */
#include "capability.hpp"

namespace tarnwick::config {

namespace {

using namespace std::string_view_literals;

// The default sets of the nine core facilities and three plugins, plus window close and
// set_title, the only grants beyond a default set.
constexpr std::string_view app_ops[] = {"name", "version", "identifier", "bundle_type",
                                        "framework_version"};
// Each array is the complete list for its facility; a name left out here produces no key in
// capability_keys.
constexpr std::string_view dialog_ops[] = {"message", "ask", "confirm", "open", "save"};
constexpr std::string_view event_ops[] = {"emit", "emit_to", "listen", "unlisten"};
constexpr std::string_view image_ops[] = {"from_bytes", "from_path", "from_rgba", "rgba", "size"};
constexpr std::string_view menu_ops[] = {
    "create",       "create_default",  "append",       "prepend",
    "insert",       "remove",          "remove_at",    "items",
    "get",          "popup",           "set_app_menu", "set_window_menu",
    "set_window_list_menu", "set_help_menu", "text",   "set_text",
    "is_enabled",   "set_enabled",     "set_accelerator", "is_checked",
    "set_checked",  "set_icon"};
constexpr std::string_view opener_ops[] = {"open_url", "reveal_path"};
constexpr std::string_view path_ops[] = {"basename", "dirname",   "extname", "is_absolute",
                                         "join",     "normalize", "resolve", "system_folder"};
constexpr std::string_view resources_ops[] = {"close"};
constexpr std::string_view store_ops[] = {"load",   "get_store", "get",    "has",    "set",
                                          "delete", "entries",   "keys",   "values", "length",
                                          "clear",  "reset",     "reload", "save"};
constexpr std::string_view tray_ops[] = {"create",      "find",          "remove",
                                         "set_icon",    "set_icon_template", "set_menu",
                                         "set_title",   "set_tooltip",   "set_visible",
                                         "set_menu_on_left_click", "set_temp_folder"};
constexpr std::string_view webview_ops[] = {"list", "position", "size", "toggle_devtools"};
// Besides the queries, this facility holds the two state-changing grants: toggle_maximize and
// close, plus set_title.
constexpr std::string_view window_ops[] = {
    "title",          "theme",           "scale_factor",    "inner_position",
    "inner_size",     "outer_position",  "outer_size",      "current_monitor",
    "primary_monitor", "all_monitors",   "monitor_at_point", "cursor_position",
    "list",           "is_visible",      "is_focused",      "is_enabled",
    "is_decorated",   "is_resizable",    "is_closable",     "is_maximizable",
    "is_minimizable", "is_maximized",    "is_minimized",    "is_fullscreen",
    "is_always_on_top", "toggle_maximize", "close",         "set_title"};

// Twelve entries, in the order that capability_keys flattens them, so this order fixes the order
// of the keys; the first key is "app.name". The sv literals make each facility a string_view of
// known length.
constexpr FacilityGrant grants[] = {
    {"app"sv, app_ops},         {"dialog"sv, dialog_ops},       {"event"sv, event_ops},
    {"image"sv, image_ops},     {"menu"sv, menu_ops},           {"opener"sv, opener_ops},
    {"path"sv, path_ops},       {"resources"sv, resources_ops}, {"store"sv, store_ops},
    {"tray"sv, tray_ops},       {"webview"sv, webview_ops},     {"window"sv, window_ops},
};

// Four patterns, one per scheme, each ending in '*' for the rest of the address.
constexpr std::string_view opener_scope[] = {"mailto:*", "tel:*", "http://*", "https://*"};

}  // namespace

// The arrays convert to spans that carry their own sizes, so adding an entry to any table needs no
// other change.
std::span<const FacilityGrant> granted_operations() { return grants; }

std::span<const std::string_view> opener_url_scope() { return opener_scope; }

}  // namespace tarnwick::config
