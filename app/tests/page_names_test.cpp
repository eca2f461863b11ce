// The names that cross between the pages and the host: every command a page invokes is one
// the dispatcher answers, and every event a page listens for is one the host sends, so a name
// misspelt on either side fails here and not in a user's window.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "broadcasts.hpp"
#include "dispatcher.hpp"
#include "file_watching.hpp"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

// Invoked by the editor's print key, which the host does not answer; the page reports the
// refusal in its console.
const std::set<std::string> kUnansweredCommands = {"print_window"};

struct PageNames {
  std::map<std::string, std::set<std::string>> invoked;  // name -> the scripts that invoke it
  std::map<std::string, std::set<std::string>> listened;
  std::vector<std::string> unreadable;                   // calls whose name is not a plain literal
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every `invoke(` and `listen(` of the page scripts; a call that does not start with a quoted
// name cannot be checked, so it is reported rather than skipped.
PageNames read_page_names(const fs::path& folder) {
  static const std::regex call(R"(\b(invoke|listen)\s*\(\s*(?:(['"`])([^'"`\\]*)\2)?)");
  PageNames names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".js") continue;
    const std::string script = entry.path().filename().string();
    const std::string text = slurp(entry.path());
    for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) {
      const auto& m = *it;
      if (!m[2].matched) {
        names.unreadable.push_back(script + ": " + m.str());
        continue;
      }
      auto& table = m[1] == "invoke" ? names.invoked : names.listened;
      table[m[3].str()].insert(script);
    }
  }
  return names;
}

const fs::path kPages = fs::path(TARNWICK_SOURCE_DIR) / "src";

TEST(PageNames, EveryInvokedCommandIsInTheDispatchersTable) {
  const PageNames names = read_page_names(kPages);
  EXPECT_EQ(names.unreadable, std::vector<std::string>{});
  ASSERT_FALSE(names.invoked.empty()) << "no command call was found in " << kPages;
  const auto table = command_names();
  const std::set<std::string> answered(table.begin(), table.end());
  for (const auto& [name, scripts] : names.invoked) {
    if (kUnansweredCommands.contains(name)) continue;
    EXPECT_TRUE(answered.contains(name)) << name << " (invoked by " << *scripts.begin() << ") is no host command";
  }
  for (const auto& name : kUnansweredCommands) {
    EXPECT_FALSE(answered.contains(name)) << name << " is answered now: drop it from the exceptions";
    EXPECT_TRUE(names.invoked.contains(name)) << name << " is no longer invoked: drop it from the exceptions";
  }
}

TEST(PageNames, PagesListenForExactlyTheEventsTheHostSends) {
  const PageNames names = read_page_names(kPages);
  const std::set<std::string> sent = {std::string(kThemeChangedEvent), std::string(kScrollSyncEvent),
                                      std::string(kScrollLinkChangedEvent), std::string(kFileChangedEvent)};
  for (const auto& [name, scripts] : names.listened)
    EXPECT_TRUE(sent.contains(name)) << *scripts.begin() << " listens for " << name << ", which the host never sends";
  // An event that no page listens for any longer is a page that has stopped reacting to it.
  for (const auto& name : sent) EXPECT_TRUE(names.listened.contains(name)) << "no page listens for " << name;
}

// The reader itself: a misspelt name, a name it cannot read, and the quote styles.
TEST(PageNames, TheReaderFindsEveryCallShape) {
  const fs::path dir = fs::temp_directory_path() / ("tarnwick-page-names-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "page.js") << "invoke('read_file', {path});\n"
                                    "bridge.invoke(\"write_fil\", {});\n"
                                    "listen(`theme-changed`, f);\n"
                                    "invoke(name, {});\n"
                                    "window.addEventListener('load', f);\n";
  std::ofstream(dir / "notes.txt") << "invoke('not_a_script')";
  const PageNames names = read_page_names(dir);
  fs::remove_all(dir);
  EXPECT_EQ(names.invoked, (std::map<std::string, std::set<std::string>>{{"read_file", {"page.js"}},
                                                                          {"write_fil", {"page.js"}}}));
  EXPECT_EQ(names.listened, (std::map<std::string, std::set<std::string>>{{"theme-changed", {"page.js"}}}));
  EXPECT_EQ(names.unreadable, std::vector<std::string>{"page.js: invoke("});
}

}  // namespace
}  // namespace tarnwick
