// The capability's grants, the opener's scope and the context built from them.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <unistd.h>

#include "capability.hpp"
#include "context.hpp"
#include "embedded_files.hpp"
#include "platform/app.hpp"
#include "platform/headless.hpp"
#include "platform/services.hpp"

using namespace tarnwick::config;

// The twelve per-facility counts add up to 109 (5+5+4+5+22+2+8+1+14+11+4+28), which is the total
// that capability_keys must return below.
TEST(Capability, GrantsTheOperationsOfEachFacility) {
  const std::map<std::string, std::size_t> expected = {
      {"app", 5},   {"dialog", 5}, {"event", 4}, {"image", 5},      {"menu", 22},    {"opener", 2},
      {"path", 8},  {"resources", 1}, {"store", 14}, {"tray", 11}, {"webview", 4}, {"window", 28},
  };
  std::map<std::string, std::size_t> counted;
  // A facility that appeared twice in granted_operations would overwrite its earlier count here,
  // so the map comparison also fails on a repeated facility.
  for (const FacilityGrant& grant : granted_operations()) counted[std::string(grant.facility)] = grant.operations.size();
  EXPECT_EQ(counted, expected);

  const std::vector<std::string> keys = capability_keys();
  EXPECT_EQ(keys.size(), 109u);
  // A set drops duplicates, so its size equals the vector's only when every key is distinct.
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), keys.size()) << "no key twice";
  for (const std::string& key : keys) {
    EXPECT_EQ(key.find(' '), std::string::npos) << key;
    // Exactly one dot holds each key to the facility.operation shape, such as "window.close".
    EXPECT_EQ(std::count(key.begin(), key.end(), '.'), 1) << key;
  }
}

// Checks the grant both ways: the operations the pages call must be present, and neighbouring
// operations they never call must be absent.
TEST(Capability, HoldsWhatThePagesCallAndNothingBeyond) {
  const std::vector<std::string> keys = capability_keys();
  const std::set<std::string> granted(keys.begin(), keys.end());
  for (const char* used : {"window.set_title", "window.is_visible", "window.close", "event.listen",
                           "event.unlisten", "dialog.message", "opener.open_url"}) {
    EXPECT_TRUE(granted.contains(used)) << used;
  }
  for (const char* refused : {"window.minimize", "window.set_fullscreen", "window.set_size", "window.hide",
                              "window.create", "webview.navigate", "shell.execute", "window.close "}) {
    EXPECT_FALSE(granted.contains(refused)) << refused;
  }
}

TEST(Capability, WindowPatternMatchesEveryLabel) {
  for (const char* label : {"markdown-file-QzpcYS5tZA", "markdown-3f2c7a2e-0a4b-4c1e-9d2f-1b2c3d4e5f60",
                            "editor-3f2c7a2e-0a4b-4c1e-9d2f-1b2c3d4e5f60", "main", "", "a/b:c_d"}) {
    EXPECT_TRUE(platform::glob_match(kCapabilityWindowPattern, label)) << label;
  }
}

TEST(Capability, EveryWindowsPageIsGrantedTheSameOperationsAndAnyHostCommand) {
  const std::filesystem::path data =
      std::filesystem::temp_directory_path() / ("tarnwick-capability-" + std::to_string(::getpid()));
  // The headless backend lets the test call commands as if from a page and inspect the opener's
  // record, without a real window.
  auto backend = std::make_shared<platform::HeadlessBackend>();
  std::vector<std::string> host_calls;
  platform::AppBuilder builder(backend);
  // The opener plugin gets opener_scope(), so URL refusals here come from the same scope that
  // OpenerScope tests directly.
  builder.plugin(platform::StorePlugin{}).plugin(platform::DialogPlugin{}).plugin(platform::OpenerPlugin{opener_scope()});
  // Records "label name" for each command that reaches the host and answers null, so the count at
  // the end shows which calls got past the plugins.
  builder.invoke_handler([&](platform::CommandCall& call) {
    host_calls.push_back(call.window_label() + " " + call.name());
    call.resolve(platform::JsonValue(nullptr));
    return true;
  });
  platform::AppContext context = generated_context();
  // Pointing data_dir at a per-process temp folder keeps the app's files out of real user data;
  // the folder is removed at the end.
  context.data_dir = data;
  auto app = builder.build(std::move(context));
  ASSERT_TRUE(app) << app.error();

  const std::string labels[] = {"markdown-file-QzpcYS5tZA", "editor-3f2c7a2e-0a4b-4c1e-9d2f-1b2c3d4e5f60", "other"};
  struct Case {
    const char* cmd;
    bool ok;
    const char* answer;  // "" when any answer will do
  };
  const Case cases[] = {
      {"window.set_title", true, "null"},
      {"window.is_visible", true, "true"},
      {"window.minimize", false, R"("Command window.minimize not allowed by ACL")"},
      {"window.hide", false, R"("Command window.hide not allowed by ACL")"},
      {"window.create", false, R"("Command window.create not allowed by ACL")"},
      {"webview.navigate", false, R"("Command webview.navigate not allowed by ACL")"},
      {"event.listen", true, ""},
      {"render_file_to_html", true, "null"},
  };
  for (const std::string& label : labels) {
    // A window must exist under the label before a command can be invoked from it.
    ASSERT_TRUE(platform::WindowBuilder(app->handle(), label, "index.html").build());
    for (const Case& c : cases) {
      SCOPED_TRACE(label + " " + c.cmd);
      // One argument object carries every field any case needs (label, title, event), so the same
      // args serve all cases.
      platform::JsonValue args{{"label", label}, {"title", "t"}, {"event", "theme-changed"}};
      const auto answer = backend->invoke(label, c.cmd, std::move(args)).get();
      EXPECT_EQ(answer.ok, c.ok) << answer.json;
      // A non-empty expected answer is compared as exact JSON text, including the ACL refusal
      // message.
      if (*c.answer) {
        EXPECT_EQ(answer.json, c.answer);
      }
    }
    // A file URL is refused by the opener scope even though opener.open_url itself is granted.
    const auto refused = backend->invoke(label, "opener.open_url", platform::JsonValue{{"url", "file:///etc/passwd"}}).get();
    EXPECT_EQ(refused.json, R"("Not allowed to open url file:///etc/passwd")");
    EXPECT_TRUE(backend->invoke(label, "opener.open_url", platform::JsonValue{{"url", "https://example.com/"}}).get().ok);
  }
  // Three labels each open one https address, giving 3; the refused file URLs never reach the
  // opener.
  EXPECT_EQ(backend->headless_opener().opened().size(), 3u) << "only the addresses in the opener's scope";
  // Only render_file_to_html is a host command, once per label, giving 3.
  EXPECT_EQ(host_calls.size(), 3u) << "each window's host command reached the host, nothing else did";
  app->shutdown();
  std::filesystem::remove_all(data);
}

TEST(OpenerScope, AdmitsTheFourSchemesWholeAndCaseSensitive) {
  const std::vector<std::string> scope = opener_scope();
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://example.com/a?b#c", true},
      {"http://example.com", true},
      {"mailto:someone@example.com", true},
      {"tel:+441234567", true},
      {"http://", true},
      {"HTTPS://example.com", false},
      {"Mailto:someone@example.com", false},
      {"/relative/path.md", false},
      {"notes.md", false},
      {"#section", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {" https://example.com", false},
      {"ftp://example.com", false},
      {"", false},
  };
  for (const Case& c : cases) {
    auto result = platform::check_url_scope(c.url, scope);
    EXPECT_EQ(result.has_value(), c.allowed) << c.url;
    // The error text is checked only for refused URLs, and it must end with the URL exactly as
    // given.
    if (!c.allowed && !result) {
      EXPECT_EQ(result.error(), std::string("Not allowed to open url ") + c.url);
    }
  }
}

TEST(Context, DescribesTarnwickAndServesItsPages) {
  const platform::AppContext context = generated_context();
  EXPECT_EQ(context.product_name, "Tarnwick");
  EXPECT_EQ(context.version, "1.4.2");
  // Parsing 1.4.2 gives empty prerelease and build parts.
  EXPECT_EQ(package_version(), (SemanticVersion{1, 4, 2, "", ""}));
  EXPECT_EQ(context.capability.size(), 109u);
  // top-level domain, maker, product: lower-case parts joined by dots
  const std::string& id = context.identifier;
  ASSERT_EQ(std::count(id.begin(), id.end(), '.'), 2) << id;
  EXPECT_TRUE(id.ends_with(".tarnwick")) << id;
  for (char c : id) EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '.' || (c >= '0' && c <= '9')) << id;
  // 256 × 256 pixels × 4 bytes (RGBA) = 262144.
  EXPECT_EQ(context.window_icon.rgba.size(), 262144u);

  struct Case {
    const char* request;
    const char* served_as;  // key whose bytes come back
    const char* mime;
  };
  const Case cases[] = {
      {"index.html", "/index.html", "text/html"},
      {"/editor.html", "/editor.html", "text/html"},
      {"editor", "/editor.html", "text/html"},
      {"/main.js", "/main.js", "text/javascript"},
      {"styles.css", "/styles.css", "text/css"},
      {"/unknown/page", "/index.html", "text/html"},
  };
  for (const Case& c : cases) {
    auto asset = context.resolve_asset(c.request);
    ASSERT_TRUE(asset) << c.request;
    EXPECT_EQ(asset->mime_type, c.mime) << c.request;
    // Bytes are compared against the decoded entry for served_as, so "/unknown/page" must return
    // exactly the bytes of "/index.html".
    EXPECT_EQ(asset->bytes, decode_entry(*find_exact(frontend_files(), c.served_as)).value()) << c.request;
  }
}

TEST(SemanticVersionParse, AcceptsTheFormAndRejectsOthers) {
  EXPECT_EQ(parse_semantic_version("10.0.3-rc.1+build.7"), (SemanticVersion{10, 0, 3, "rc.1", "build.7"}));
  EXPECT_EQ(parse_semantic_version("0.0.0"), (SemanticVersion{0, 0, 0, "", ""}));
  // Each bad form breaks one rule: a missing or extra part, a leading zero, a non-digit, an empty
  // part or identifier after '-' or '+', a prefix, or a number too large to hold.
  for (const char* bad : {"1.4", "1.4.2.1", "01.4.2", "1.4.x", "", "1..2", "1.4.2-", "1.4.2+", "v1.4.2",
                          "1.4.2-rc..1", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(parse_semantic_version(bad)) << bad;
  }
}
