// Menus: the application's menu installed as a menu bar in every window, with its accelerators.
#include "gtk_backend.hpp"

#include <functional>

#include "gtk_internal.hpp"
#include "gtk_on_main.hpp"

namespace platform::gtk {

namespace {

// A GDK keyval with its modifier mask, the two values gtk_widget_add_accelerator needs.
struct KeyBinding {
  guint key = 0;
  GdkModifierType modifiers = GdkModifierType(0);
};

// Maps the accelerator's flags to GDK masks, with Alt as MOD1. The key is found by trying the
// table of names, then a single character, then GDK's own keyval names. Only the last step can
// fail, and then the result is nullopt. For example, Control+Shift with key "Plus" gives
// GDK_KEY_plus with CONTROL|SHIFT.
std::optional<KeyBinding> key_binding(const Accelerator& accelerator) {
  KeyBinding binding;
  int mods = 0;
  if (accelerator.control) mods |= GDK_CONTROL_MASK;
  if (accelerator.shift) mods |= GDK_SHIFT_MASK;
  if (accelerator.alt) mods |= GDK_MOD1_MASK;
  if (accelerator.super) mods |= GDK_SUPER_MASK;
  binding.modifiers = GdkModifierType(mods);
  // The table is checked before the other two paths, so spellings such as "Esc", "Enter" and
  // "PageUp" work even though GDK names those keys differently. Matching is exact and
  // case-sensitive.
  static const std::pair<std::string_view, guint> named[] = {
      {"Enter", GDK_KEY_Return},   {"Return", GDK_KEY_Return}, {"Plus", GDK_KEY_plus},
      {"Minus", GDK_KEY_minus},    {"Space", GDK_KEY_space},   {"Tab", GDK_KEY_Tab},
      {"Escape", GDK_KEY_Escape},  {"Esc", GDK_KEY_Escape},    {"Backspace", GDK_KEY_BackSpace},
      {"Delete", GDK_KEY_Delete},  {"Up", GDK_KEY_Up},         {"Down", GDK_KEY_Down},
      {"Left", GDK_KEY_Left},      {"Right", GDK_KEY_Right},   {"Home", GDK_KEY_Home},
      {"End", GDK_KEY_End},        {"PageUp", GDK_KEY_Page_Up}, {"PageDown", GDK_KEY_Page_Down},
      {"Comma", GDK_KEY_comma},    {"Period", GDK_KEY_period},
  };
  for (const auto& [name, key] : named) {
    if (accelerator.key == name) {
      binding.key = key;
      return binding;
    }
  }
  // A one-byte key is read as a code point and then lowercased, so "S" binds the same key as "s",
  // and Shift comes only from the shift flag. Bytes above 0x7F go through as their unsigned
  // values.
  if (accelerator.key.size() == 1) {
    binding.key = gdk_keyval_to_lower(gdk_unicode_to_keyval(static_cast<unsigned char>(accelerator.key[0])));
    return binding;
  }
  // Longer text goes to GDK's name lookup, for example "F5". An unknown name yields VoidSymbol or
  // 0, and the item then gets no accelerator.
  binding.key = gdk_keyval_from_name(accelerator.key.c_str());
  if (binding.key == GDK_KEY_VoidSymbol || binding.key == 0) return std::nullopt;
  return binding;
}

}  // namespace

// Validation runs on the caller's thread before anything changes, so a rejected menu leaves menu_
// and every window as they were. The new menu is then stored and each window is rebuilt on the
// main thread.
std::expected<void, std::string> GtkBackend::set_menu(const Menu& menu) {
  if (auto valid = validate_menu(menu); !valid) return valid;
  return on_main<std::expected<void, std::string>>([&]() -> std::expected<void, std::string> {
    menu_ = menu;
    // A label in order_ whose window find cannot return is skipped.
    for (const std::string& label : order_) {
      if (NativeWindow* w = find(label)) install_menu(*w);
    }
    return {};
  });
}

// Rebuilds the window's menu bar from menu_, starting from nothing each time. The whole
// accelerator group is swapped instead of unbinding keys one by one, so no shortcut from the
// previous menu survives. With no menu set, the bar is left empty with a fresh group.
void GtkBackend::install_menu(NativeWindow& w) {
  const GListPtr children(gtk_container_get_children(GTK_CONTAINER(w.menu_bar)));
  for (GList* it = children.get(); it; it = it->next) gtk_widget_destroy(GTK_WIDGET(it->data));
  // The old group is detached from the window before reset replaces it, so the window never keeps
  // bindings from a group it no longer tracks.
  gtk_window_remove_accel_group(GTK_WINDOW(w.window), w.accel_group.get());
  w.accel_group.reset(gtk_accel_group_new());
  gtk_window_add_accel_group(GTK_WINDOW(w.window), w.accel_group.get());
  if (!menu_) return;

  // This is a std::function rather than a plain lambda because it calls itself for nested
  // submenus.
  std::function<void(GtkWidget*, const std::vector<MenuEntry>&)> fill = [&](GtkWidget* shell,
                                                                             const std::vector<MenuEntry>& entries) {
    for (const MenuEntry& entry : entries) {
      if (std::holds_alternative<MenuSeparator>(entry.value)) {
        gtk_menu_shell_append(GTK_MENU_SHELL(shell), gtk_separator_menu_item_new());
      } else if (const auto* item = std::get_if<MenuItem>(&entry.value)) {
        GtkWidget* widget = gtk_menu_item_new_with_label(item->text.c_str());
        gtk_widget_set_sensitive(widget, item->enabled);
        // Accelerator text that fails to parse or names no key leaves the item clickable without a
        // shortcut, and nothing is reported.
        if (item->accelerator) {
          if (auto parsed = parse_accelerator(*item->accelerator)) {
            if (auto binding = key_binding(*parsed)) {
              gtk_widget_add_accelerator(widget, "activate", w.accel_group.get(), binding->key, binding->modifiers,
                                         GTK_ACCEL_VISIBLE);
            }
          }
        }
        // The WindowRef's label field carries the item id here, not a window label. It is freed
        // with the closure when the widget is destroyed.
        connect(widget, "activate",
                +[](GtkMenuItem*, gpointer data) {
                  auto* ref = static_cast<WindowRef*>(data);
                  GtkBackend* backend = ref->backend;
                  // The id is copied out before posting because the next rebuild destroys this
                  // widget, and the WindowRef with it.
                  const std::string id = ref->label;
                  // Runs after the menu has closed, so a handler may rebuild the menu freely.
                  backend->post([backend, id] { backend->guard("the menu handler", [&] { backend->events().menu_event(id); }); });
                },
                this, item->id);
        gtk_menu_shell_append(GTK_MENU_SHELL(shell), widget);
      } else if (const auto* sub = std::get_if<Submenu>(&entry.value)) {
        GtkWidget* widget = gtk_menu_item_new_with_label(sub->text.c_str());
        gtk_widget_set_sensitive(widget, sub->enabled);
        GtkWidget* menu = gtk_menu_new();
        // Nested menus share the window's accelerator group so that their shortcuts fire too.
        gtk_menu_set_accel_group(GTK_MENU(menu), w.accel_group.get());
        fill(menu, sub->entries);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), menu);
        gtk_menu_shell_append(GTK_MENU_SHELL(shell), widget);
      }
    }
  };
  // Only submenus sit at the top level. Each is wrapped in a one-entry list so fill appends it
  // directly to the menu bar as a titled item.
  for (const Submenu& sub : menu_->submenus) {
    std::vector<MenuEntry> one;
    one.push_back(MenuEntry{sub});
    fill(w.menu_bar, one);
  }
  // Newly made widgets start hidden, so without this the rebuilt bar would appear empty.
  gtk_widget_show_all(w.menu_bar);
}

// Reads the widget tree GTK actually holds, not menu_, recording separators, labels, sensitivity
// and submenus recursively. The walk runs on the main thread, and a label with no window is an
// error.
std::expected<std::vector<NativeMenuNode>, std::string> GtkBackend::menu_bar_of(std::string_view label) {
  using Result = std::expected<std::vector<NativeMenuNode>, std::string>;
  return on_main<Result>([&]() -> Result {
    NativeWindow* w = find(label);
    if (!w) return std::unexpected(window_not_found_text(label));
    std::function<std::vector<NativeMenuNode>(GtkWidget*)> read = [&](GtkWidget* shell) {
      std::vector<NativeMenuNode> nodes;
      const GListPtr children(gtk_container_get_children(GTK_CONTAINER(shell)));
      for (GList* it = children.get(); it; it = it->next) {
        GtkWidget* child = GTK_WIDGET(it->data);
        NativeMenuNode node;
        node.sensitive = gtk_widget_get_sensitive(child);
        if (GTK_IS_SEPARATOR_MENU_ITEM(child)) {
          node.separator = true;
        } else if (GTK_IS_MENU_ITEM(child)) {
          const char* text = gtk_menu_item_get_label(GTK_MENU_ITEM(child));
          // A menu item with no label is reported as empty text.
          node.text = text ? text : "";
          if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(child))) node.children = read(sub);
        }
        nodes.push_back(std::move(node));
      }
      return nodes;
    };
    return read(w->menu_bar);
  });
}

}  // namespace platform::gtk

namespace platform {

// Works only when the backend's dynamic type is GtkBackend; any other backend gets an error text
// instead.
std::expected<std::vector<NativeMenuNode>, std::string> read_native_menu_bar(Backend& backend,
                                                                             std::string_view label) {
  auto* gtk_backend = dynamic_cast<gtk::GtkBackend*>(&backend);
  if (!gtk_backend) return std::unexpected(std::string("not the GTK backend"));
  return gtk_backend->menu_bar_of(label);
}

}  // namespace platform
