// The menu, its texts and accelerators, and its choices, on the headless backend.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "windows_fixture.hpp"

namespace tarnwick {
namespace {

using platform::HeadlessBackend;
using platform::MenuItem;
using platform::MenuSeparator;
using testing::WindowsTest;

// Built with no window open, the menu holds three enabled submenus of fixed items; About has no
// accelerator, so its row ends in an empty field.
TEST_F(WindowsTest, MenuHoldsTheFixedItemsAndEveryOpenWindow) {
  ASSERT_TRUE(create_menu(handle()).has_value());
  auto menu = backend_->menu();
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->submenus.size(), 3u);
  struct Row {
    std::string id, text;
    std::optional<std::string> accelerator;
  };
  // Each entry becomes "id|text|accelerator" or "---", and every item is checked to be enabled on
  // the way.
  auto rows = [](const platform::Submenu& sub) {
    std::vector<std::string> out;
    for (const auto& e : sub.entries) {
      if (std::holds_alternative<MenuSeparator>(e.value)) {
        out.push_back("---");
      } else if (const auto* item = std::get_if<MenuItem>(&e.value)) {
        EXPECT_TRUE(item->enabled);
        out.push_back(item->id + "|" + item->text + "|" + item->accelerator.value_or(""));
      }
    }
    return out;
  };
  EXPECT_EQ(menu->submenus[0].text, "File");
  EXPECT_EQ(rows(menu->submenus[0]),
            (std::vector<std::string>{"new-window|New Window|CmdOrCtrl+N", "open|Open|CmdOrCtrl+O", "---",
                                      "close|Close Window|CmdOrCtrl+W", "quit|Quit|CmdOrCtrl+Q"}));
  EXPECT_EQ(menu->submenus[1].text, "Window");
  EXPECT_EQ(rows(menu->submenus[1]), (std::vector<std::string>{"new-window|New Window|CmdOrCtrl+N", "---"}));
  EXPECT_EQ(menu->submenus[2].text, "Help");
  EXPECT_EQ(rows(menu->submenus[2]), (std::vector<std::string>{"about|About Tarnwick|"}));
  for (const auto& sub : menu->submenus) EXPECT_TRUE(sub.enabled);

  auto viewer = open_document_window(handle(), "/notes/plan.md");
  const std::string ed = editor();
  // The editor is listed from the next rebuild only, the viewer at once.
  EXPECT_EQ(window_items(), (std::map<std::string, std::string>{{"window-" + *viewer, "Tarnwick - plan.md"}}));
  // Opening the untitled window rebuilds the menu, so the editor opened with the viewer appears
  // now.
  auto untitled = open_document_window(handle(), std::nullopt);
  EXPECT_EQ(window_items(), (std::map<std::string, std::string>{{"window-" + *viewer, "Tarnwick - plan.md"},
                                                                {"window-" + ed, "Tarnwick Editor - plan.md"},
                                                                {"window-" + *untitled, "Tarnwick"}}));

  // Built during the close request, the menu still lists the closing window.
  backend_->user_close(ed);
  EXPECT_TRUE(window_items().contains("window-" + ed));
  // The rebuild for this close runs after the editor is gone, so the editor drops out.
  backend_->user_close(*untitled);
  EXPECT_FALSE(window_items().contains("window-" + ed));

  // With titles failing, a rebuilt item falls back to "Untitled"; the untitled window is already
  // closed, so only the viewer is left.
  backend_->fail(HeadlessBackend::Op::Title, "title gone");
  ASSERT_TRUE(create_menu(handle()).has_value());
  EXPECT_EQ(window_items(), (std::map<std::string, std::string>{{"window-" + *viewer, "Untitled"}}));
}

// A refused install comes back as the backend's message, and the previous menu stays installed.
TEST_F(WindowsTest, MenuInstallFailureIsReportedAndKeepsTheOldMenu) {
  ASSERT_TRUE(create_menu(handle()).has_value());
  backend_->fail(HeadlessBackend::Op::SetMenu, "menu refused");
  EXPECT_EQ(create_menu(handle()), std::unexpected(std::string("menu refused")));
  EXPECT_TRUE(backend_->menu());
  // Opening a window still works when the rebuild fails.
  EXPECT_TRUE(open_document_window(handle(), "/notes/plan.md").has_value());
}

// Each choice must add exactly one window labelled "markdown-", ask for no dialog and leave
// open_windows() empty.
TEST_F(WindowsTest, NewWindowAndOpenBothOpenAnUntitledViewerWithoutADialog) {
  for (const std::string id : {"new-window", "open"}) {
    const auto before = backend_->labels().size();
    backend_->choose_menu_item(id);
    const auto labels = backend_->labels();
    EXPECT_EQ(labels.size(), before + 1) << id;
  }
  for (const auto& label : backend_->labels()) EXPECT_TRUE(label.starts_with("markdown-")) << label;
  EXPECT_TRUE(backend_->headless_dialog().requests().empty());
  EXPECT_TRUE(open_windows().empty());
}

// Close, an empty label after "window-", an unknown label, a wrongly cased id and an empty id must
// each change no window, run no script, install no menu and request no exit.
TEST_F(WindowsTest, CloseAndUnknownChoicesDoNothing) {
  auto label = open_document_window(handle(), std::nullopt);
  const int installs = backend_->menu_installs();
  for (const std::string id : {"close", "window-", "window-nobody", "New-Window", "about-tarnwick", ""})
    backend_->choose_menu_item(id);
  EXPECT_EQ(backend_->labels(), std::vector<std::string>{*label});
  EXPECT_TRUE(backend_->window(*label)->scripts.empty());
  EXPECT_EQ(backend_->menu_installs(), installs);
  EXPECT_FALSE(backend_->exit_requested());
}

// About runs its script in exactly one window, so the scripts gathered from both windows hold a
// single entry with the product name and version from the context.
TEST_F(WindowsTest, AboutRunsItsScriptInOneWindowOnly) {
  backend_->choose_menu_item("about");  // nothing open: nothing happens
  auto a = open_document_window(handle(), std::nullopt);
  auto b = open_document_window(handle(), "/notes/plan.md");
  backend_->choose_menu_item("about");
  std::vector<std::string> scripts;
  for (const auto& label : {*a, *b}) {
    const auto record = backend_->window(label);
    ASSERT_TRUE(record);
    scripts.insert(scripts.end(), record->scripts.begin(), record->scripts.end());
  }
  EXPECT_EQ(scripts, std::vector<std::string>{"alert('Tarnwick v1.4.2\\nA fast Markdown viewer and editor')"});
  backend_->fail(HeadlessBackend::Op::EvalScript, "page gone");
  backend_->choose_menu_item("about");  // the failure is dropped
}

// Choosing a window item asks for focus and then for show.
TEST_F(WindowsTest, WindowItemFocusesThenShows) {
  auto label = open_document_window(handle(), "/notes/plan.md");
  backend_->choose_menu_item("window-" + *label);
  auto record = backend_->window(*label);
  EXPECT_EQ(record->focus_requests, 1);
  EXPECT_EQ(record->show_requests, 1);
  EXPECT_TRUE(record->visible);
  // A failed focus does not keep the show from being asked.
  backend_->fail(HeadlessBackend::Op::Focus, "no focus");
  backend_->choose_menu_item("window-" + *label);
  EXPECT_EQ(backend_->window(*label)->show_requests, 2);
}

// Quit asks the loop to end with exit code 0.
TEST_F(WindowsTest, QuitEndsTheLoopWithZero) {
  backend_->choose_menu_item("quit");
  EXPECT_EQ(backend_->exit_requested(), 0);
}

}  // namespace
}  // namespace tarnwick
