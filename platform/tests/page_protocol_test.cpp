// The page protocol on the headless backend: message decoding, the capability check, the
// backend-neutral framework operations and the pages' event listeners.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "operation_cases.hpp"
#include "platform/app.hpp"
#include "platform/headless.hpp"

namespace fs = std::filesystem;
using platform::AppBuilder;
using platform::HeadlessBackend;
using platform::JsonText;
using platform::JsonValue;
using platform::WindowBuilder;

namespace {

// Each test gets a fresh temporary data directory and a headless backend. The test holds the
// backend too, so it can send page calls and raw messages through it and inspect windows and
// answers while the application runs on it.
class PageProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place and creates a unique directory, so the template has to
    // be a writable array.
    char tmpl[] = "/tmp/tarnwick-protocol-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    data_dir_ = tmpl;
    backend_ = std::make_shared<HeadlessBackend>();
  }
  void TearDown() override {
    // Resetting app_ first means the directory is removed only after the application that uses it
    // is gone.
    app_.reset();
    // This overload reports a failed removal in ec instead of throwing during teardown.
    std::error_code ec;
    fs::remove_all(data_dir_, ec);
  }

  // An application granted `capability`, with one window "main" titled "start".
  void build(std::vector<std::string> capability) {
    // Taking the shared context keeps the name, version and identifier answers equal to those in
    // the shared cases.
    platform::AppContext context = platform::testing::operation_case_context();
    context.data_dir = data_dir_;
    context.capability = std::move(capability);
    AppBuilder builder(backend_);
    // Both plugins are always registered. The capability alone decides which of their operations
    // may run.
    builder.plugin(platform::StorePlugin{}).plugin(platform::OpenerPlugin{platform::testing::kOperationCaseOpenerScope});
    // Records every command that reaches the host handler. Anything other than "echo" returns
    // false, which the page sees as "Command … not found". "echo" resolves with its body
    // unchanged.
    builder.invoke_handler([this](platform::CommandCall& call) {
      host_calls_.push_back(call.name());
      if (call.name() != "echo") return false;
      call.resolve(std::get<JsonValue>(call.body()));
      return true;
    });
    auto built = builder.build(std::move(context));
    ASSERT_TRUE(built) << built.error();
    app_.emplace(std::move(*built));
    // The window is created only after the build, with the title "start" that the title rows
    // expect.
    ASSERT_TRUE(WindowBuilder(app_->handle(), "main", "index.html").title("start").build());
  }

  // Sends cmd as if from the page of window label. get() blocks until the backend has answered.
  platform::HeadlessResponse call(const std::string& label, const std::string& cmd, const std::string& args) {
    return backend_->invoke(label, cmd, JsonValue::parse(args)).get();
  }

  fs::path data_dir_;
  std::shared_ptr<HeadlessBackend> backend_;
  std::optional<platform::App> app_;
  std::vector<std::string> host_calls_;
};

// The whole table runs in order against one application, because its rows depend on one another.
TEST_F(PageProtocolTest, OperationsAnswerAsOnEveryBackend) {
  build(platform::testing::kOperationCaseGrants);
  for (const auto& c : platform::testing::operation_cases()) {
    SCOPED_TRACE(c.name);
    const auto answer = call("main", c.cmd, c.args);
    EXPECT_EQ(answer.ok, c.ok) << answer.json;
    EXPECT_EQ(JsonValue::parse(answer.json), JsonValue::parse(c.answer)) << answer.json;
  }
  // Framework operations are never passed to the host handler, whether they are answered or
  // refused.
  EXPECT_TRUE(host_calls_.empty()) << "operations never reach the host's command handler";
  // The store operations worked on the store the host sees, and the save reached its file.
  EXPECT_TRUE(fs::exists(data_dir_ / "cases.json"));
}

TEST_F(PageProtocolTest, HostCommandsAreNotCheckedAndOperationsOutsideTheCapabilityNeverRun) {
  build({"window.title"});
  // "echo" is not in the capability yet succeeds: only framework operations are checked against
  // it.
  auto echo = call("main", "echo", R"({"a":1})");
  EXPECT_TRUE(echo.ok);
  EXPECT_EQ(echo.json, R"({"a":1})");
  // "render" reaches the host handler, which declines it, so the page gets "not found".
  auto unknown = call("main", "render", "{}");
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.json, R"("Command render not found")");
  // A dot alone does not make a framework operation: only a key of the framework's own
  // facilities is checked against the capability.
  for (const char* dotted : {"read_file.v2", "clipboard.read_text", ".", "Window.close"}) {
    auto answer = call("main", dotted, "{}");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.json, "\"Command " + std::string(dotted) + " not found\"");
  }

  // The store plugin is registered, but its operations are not granted: nothing is written.
  auto set = call("main", "store.set", R"({"path":"refused.json","key":"k","value":1})");
  EXPECT_FALSE(set.ok);
  EXPECT_EQ(set.json, R"("Command store.set not allowed by ACL")");
  auto save = call("main", "store.save", R"({"path":"refused.json"})");
  EXPECT_EQ(save.json, R"("Command store.save not allowed by ACL")");
  auto close = call("main", "window.close", R"({"label":"main"})");
  EXPECT_EQ(close.json, R"("Command window.close not allowed by ACL")");
  // The refused close must not have removed the window.
  EXPECT_TRUE(backend_->window("main")) << "a refused close leaves the window";
  // Shutting down first means that anything the store writes at shutdown would already be on disk,
  // so the check below covers that as well.
  app_->shutdown();
  EXPECT_FALSE(fs::exists(data_dir_ / "refused.json"));

  // The handler saw exactly the commands that are not framework operations, in the order they were
  // sent. None of the refused store or window calls appear here.
  EXPECT_EQ(host_calls_, (std::vector<std::string>{"echo", "render", "read_file.v2", "clipboard.read_text", ".",
                                                   "Window.close"}));
}

// Raw message texts as a page would post them. An answer comes only when the id can be read as a
// non-negative integer, and it goes back to the sending window. Id 12 sends no args, and echo
// returns {}.
TEST_F(PageProtocolTest, MessagesAreDecodedAnsweredByIdOrDroppedWhenTheyCannotBe) {
  build({"app.name"});
  // answered tells whether exactly one answer is expected.
  struct Case {
    const char* message;
    bool answered;
    bool ok;
    const char* json;
  };
  const Case cases[] = {
      {R"({"id":11,"cmd":"echo","args":{"x":[1,null]}})", true, true, R"({"x":[1,null]})"},
      {R"({"id":12,"cmd":"echo"})", true, true, "{}"},
      {R"({"id":13,"cmd":"app.name","args":{}})", true, true, R"("Bridge Test")"},
      {R"({"id":14,"cmd":"app.version"})", true, false, R"("Command app.version not allowed by ACL")"},
      {R"({"id":15})", true, false, R"("The command call names no command")"},
      {R"({"id":16,"cmd":12})", true, false, R"("The command call names no command")"},
      {"not json", false, false, ""},
      {"42", false, false, ""},
      {"[1,2]", false, false, ""},
      {R"({"cmd":"echo"})", false, false, ""},
      {R"({"id":-4,"cmd":"echo"})", false, false, ""},
      {R"({"id":"5","cmd":"echo"})", false, false, ""},
      {R"({"id":1.5,"cmd":"echo"})", false, false, ""},
      // A message whose id can be read is answered even when the rest cannot be decoded, so the
      // page's promise settles.
      {R"({"id":17,"cmd":"echo",)", true, false,
       R"("The command call cannot be read: EOF while parsing an object at line 1 column 22")"},
      {R"({"id":18,"cmd":"format_json_pretty","args":{"content":"\"\ud800\""}})", true, false,
       R"("The command call cannot be read: lone leading surrogate in hex escape at line 1 column 58")"},
      {R"({"id":19,"cmd":"echo","args":{"x":"\udc00"}})", true, false,
       R"("The command call cannot be read: invalid unicode code point at line 1 column 36")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Counting before the message is sent lets each case check that it added exactly zero or one
    // answer.
    const std::size_t before = backend_->page_answers().size();
    backend_->send_page_message("main", c.message);
    const auto answers = backend_->page_answers();
    ASSERT_EQ(answers.size(), before + (c.answered ? 1 : 0));
    if (!c.answered) continue;
    EXPECT_EQ(answers.back().label, "main");
    EXPECT_EQ(answers.back().ok, c.ok);
    EXPECT_EQ(answers.back().json, c.json);
    // Every answered message starts with {"id": (6 characters). stoull reads the digits after that
    // and stops at the comma, so {"id":11,... gives 11.
    EXPECT_EQ(answers.back().id, std::stoull(std::string(c.message).substr(6)));
  }
}

// The id sits at the front of a body of over 256 MiB, so it can still be answered by id while the
// body is refused unread. The host handler is never called.
TEST_F(PageProtocolTest, AMessageTooLargeToReadIsRefusedByItsLeadingId) {
  build({});
  std::string huge = R"({"id":77,"cmd":"echo","args":{"x":")";
  // 256 << 20 is 268435456 bytes of 'a'.
  huge.append(std::size_t{256} << 20, 'a');
  huge += R"("}})";
  backend_->send_page_message("main", std::move(huge));
  const auto answers = backend_->page_answers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].id, 77u);
  EXPECT_FALSE(answers[0].ok);
  EXPECT_EQ(answers[0].json, R"("The command call is too large to be read")");
  EXPECT_TRUE(host_calls_.empty());
}

TEST_F(PageProtocolTest, EventsReachTheListenersOfEachPageUntilTheyStopOrTheWindowGoes) {
  build({"event.listen", "event.unlisten", "event.emit", "window.close"});
  ASSERT_TRUE(WindowBuilder(app_->handle(), "second", "index.html").build());
  const auto main_ping = call("main", "event.listen", R"({"event":"ping"})");
  const auto second_ping = call("second", "event.listen", R"({"event":"ping"})");
  const auto main_other = call("main", "event.listen", R"({"event":"other"})");
  ASSERT_TRUE(main_ping.ok && second_ping.ok && main_other.ok);
  // The listen answer is a bare JSON number, the listener id.
  const auto id_of = [](const platform::HeadlessResponse& r) { return JsonValue::parse(r.json).get<std::uint64_t>(); };
  EXPECT_NE(id_of(main_ping), id_of(second_ping));

  // Returns the listener ids recorded with the latest event delivered to the window. When there is
  // no window or no event it returns {99} instead, so an empty result means an event arrived with
  // no listeners.
  auto last_listeners = [&](const char* label) {
    const auto rec = backend_->window(label);
    return rec && !rec->events.empty() ? rec->events.back().listeners : std::vector<std::uint64_t>{99};
  };
  ASSERT_TRUE(call("main", "event.emit", R"({"event":"ping","payload":3})").ok);
  EXPECT_EQ(last_listeners("main"), std::vector<std::uint64_t>{id_of(main_ping)});
  EXPECT_EQ(last_listeners("second"), std::vector<std::uint64_t>{id_of(second_ping)});
  // The payload is recorded as JSON text, so the number 3 appears as "3".
  EXPECT_EQ(backend_->window("main")->events.back().payload, "3");

  // A page stops listening; another page's listener of the same id does nothing.
  ASSERT_TRUE(call("second", "event.unlisten", "{\"id\":" + std::to_string(id_of(main_ping)) + "}").ok);
  ASSERT_TRUE(app_->handle().emit_to_all("ping", JsonText::null()));
  EXPECT_EQ(last_listeners("main"), std::vector<std::uint64_t>{id_of(main_ping)});
  ASSERT_TRUE(call("main", "event.unlisten", "{\"id\":" + std::to_string(id_of(main_ping)) + "}").ok);
  ASSERT_TRUE(app_->handle().emit_to_all("ping", JsonText::null()));
  // Main still receives ping, but now with no listeners.
  EXPECT_TRUE(last_listeners("main").empty());
  EXPECT_EQ(last_listeners("second"), std::vector<std::uint64_t>{id_of(second_ping)});

  // A window that closes takes its page's listeners along; a new window of that label has none.
  const auto closed = call("second", "window.close", R"({"label":"second"})");
  EXPECT_TRUE(closed.ok) << closed.json;
  EXPECT_FALSE(backend_->window("second"));
  ASSERT_TRUE(WindowBuilder(app_->handle(), "second", "index.html").build());
  ASSERT_TRUE(app_->handle().emit_to_window("second", "ping", JsonText::null()));
  // The new "second" gets the event, but with no listeners inherited from the window that closed.
  EXPECT_TRUE(last_listeners("second").empty());
}

}  // namespace
