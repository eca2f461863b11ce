/*
 * Tests how a CommandCall reads typed arguments out of its JSON body and how it answers the page
 * exactly once. make_call parses an arguments object into a call with a null app handle, and each
 * answer the call gives is recorded into an Answer. error_of reduces any read result to either the
 * marker "<value>" or its error text, so one table can hold successes and failures side by side.
 * The argument tests cover the four reader kinds, a raw-bytes body and custom decoders. The answer
 * tests cover resolve, move and drop, and a last test checks event name validation.
 */
#include <gtest/gtest.h>

#include <optional>

#include "platform/app.hpp"

using platform::CommandCall;
using platform::JsonText;
using platform::JsonValue;

namespace {

// Records what a call's answer callback received: how many times it fired, whether the answer was
// a resolution, and the JSON text it carried.
struct Answer {
  int count = 0;
  bool ok = false;
  std::string json;
};

// With a null answer the callback returns at once, so even the failure a dropped call sends on
// destruction goes nowhere; the argument tests rely on that.
CommandCall make_call(std::string name, std::string args_json, Answer* answer = nullptr) {
  auto args = tarnwick::json::parse_json_value(args_json);
  EXPECT_TRUE(args) << args_json;
  // The body is built from the JSON alternative of CommandCall::Body, and the raw-bytes test below
  // uses alternative 1 instead; the tests here only read arguments and answer, so the app handle
  // is left null.
  return CommandCall(platform::AppHandle(nullptr), "markdown-1", std::move(name), CommandCall::Body(*args),
                     [answer](bool ok, JsonText json) {
                       if (!answer) return;
                       ++answer->count;
                       answer->ok = ok;
                       answer->json = json.text;
                     });
}

// Works for any result that converts to bool and has error(); a success becomes "<value>", so a
// table entry can expect either that marker or the exact error text.
std::string error_of(const auto& result) { return result ? std::string("<value>") : result.error(); }

TEST(ArgumentReader, KindsAcceptTheirValuesAndRejectOthersWithTheFrameworkText) {
  struct Case {
    const char* kind;
    const char* args;
    std::string expected;  // "<value>" when the read succeeds
  };
  // Every failure text starts by naming the key and the command in backticks, followed by the
  // cause.
  const std::string pre = "invalid args `k` for command `cmd`: ";
  // Key lookup is case sensitive ("K" is missing), null counts as absent only for optional text,
  // u32 accepts 0 through 4294967295 and rejects 2^32 and -1 as values, and any float is rejected
  // as a type, even when whole: 1e2 is reported as 100.0.
  const Case cases[] = {
      {"text", R"({"k": "abc"})", "<value>"},
      {"text", R"({"k": ""})", "<value>"},
      {"text", R"({})", pre + "command cmd missing required key k"},
      {"text", R"({"K": "abc"})", pre + "command cmd missing required key k"},
      {"text", R"({"k": 5})", pre + "invalid type: integer 5, expected a string"},
      {"text", R"({"k": null})", pre + "invalid type: null, expected a string"},
      {"optional text", R"({"k": "abc"})", "<value>"},
      {"optional text", R"({"k": null})", "<value>"},
      {"optional text", R"({})", "<value>"},
      {"optional text", R"({"k": true})", pre + "invalid type: boolean true, expected a string"},
      {"u32", R"({"k": 0})", "<value>"},
      {"u32", R"({"k": 4294967295})", "<value>"},
      {"u32", R"({"k": 4294967296})", pre + "invalid value: integer 4294967296, expected u32"},
      {"u32", R"({"k": -1})", pre + "invalid value: integer -1, expected u32"},
      {"u32", R"({"k": 800.5})", pre + "invalid type: floating point 800.5, expected u32"},
      {"u32", R"({"k": 1e2})", pre + "invalid type: floating point 100.0, expected u32"},
      {"u32", R"({"k": 900.0})", pre + "invalid type: floating point 900.0, expected u32"},
      {"u32", R"({"k": "5"})", pre + "invalid type: string \"5\", expected u32"},
      {"u32", R"({})", pre + "command cmd missing required key k"},
      {"flag", R"({"k": false})", "<value>"},
      {"flag", R"({"k": "true"})", pre + "invalid type: string \"true\", expected a boolean"},
      {"flag", R"({"k": [1]})", pre + "invalid type: sequence, expected a boolean"},
  };
  // Each case names one kind, so exactly one of the four reads runs and fills got.
  for (const auto& c : cases) {
    auto call = make_call("cmd", c.args);
    const std::string kind = c.kind;
    std::string got;
    if (kind == "text") got = error_of(call.text("k"));
    if (kind == "optional text") got = error_of(call.optional_text("k"));
    if (kind == "u32") got = error_of(call.u32("k"));
    if (kind == "flag") got = error_of(call.flag("k"));
    EXPECT_EQ(got, c.expected) << c.kind << " " << c.args;
  }
}

TEST(ArgumentReader, ReadsTheValues) {
  // The unknown "extra" key is ignored, and null under an optional key reads as nullopt, not as an
  // error.
  auto call = make_call("cmd", R"({"s": "x", "n": null, "w": 4294967295, "f": true, "extra": {}})");
  EXPECT_EQ(call.text("s").value(), "x");
  EXPECT_EQ(call.optional_text("n").value(), std::nullopt);
  EXPECT_EQ(call.optional_text("s").value(), std::optional<std::string>("x"));
  EXPECT_EQ(call.u32("w").value(), 4294967295u);
  EXPECT_TRUE(call.flag("f").value());
}

// A raw-bytes body has no keys, so every keyed read fails with the same text; optional_text does
// not turn this into nullopt.
TEST(ArgumentReader, ARawBytesPayloadHasNoKeys) {
  CommandCall call(platform::AppHandle(nullptr), "w", "write_file", CommandCall::Body(std::in_place_index<1>, "bytes"),
                   [](bool, JsonText) {});
  EXPECT_TRUE(call.is_raw());
  const std::string expected =
      "invalid args `path` for command `write_file`: command write_file expected a value for key path but the IPC "
      "call used a bytes payload";
  EXPECT_EQ(call.text("path").error(), expected);
  EXPECT_EQ(call.optional_text("path").error(), expected);
}

TEST(ArgumentReader, CustomDecoderErrorsBecomeTheCause) {
  auto call = make_call("save_preferences", R"({"preferences": 7})");
  std::function<std::expected<int, std::string>(const JsonValue&)> decoder =
      [](const JsonValue& v) -> std::expected<int, std::string> {
    // The decoder's own text becomes the cause after the usual prefix; describe_json_value renders
    // the value as "integer 7".
    return std::unexpected("invalid type: " + platform::describe_json_value(v) + ", expected struct AppPreferences");
  };
  EXPECT_EQ(call.decode<int>("preferences", decoder).error(),
            "invalid args `preferences` for command `save_preferences`: invalid type: integer 7, expected struct "
            "AppPreferences");
  // The value type is deduced from the lambda's expected<int, ...>, and 7 doubled gives 14.
  auto deduced = call.decode("preferences", [](const JsonValue& v) -> std::expected<int, std::string> {
    if (v.is_number_integer()) return v.get<int>() * 2;
    return std::unexpected(std::string("not a number"));
  });
  EXPECT_EQ(deduced.value(), 14);
  // The key is looked up before the decoder runs, so a missing key gives the missing-key text
  // rather than the decoder's.
  EXPECT_EQ(call.decode<int>("missing", decoder).error(),
            "invalid args `missing` for command `save_preferences`: command save_preferences missing required key "
            "missing");
}

TEST(CommandCall, IsAnsweredExactlyOnceAndNeverLeftHanging) {
  Answer a;
  {
    auto call = make_call("cmd", "{}", &a);
    // The first answer wins: the later reject_text is ignored, and so is the destructor's failure
    // answer at the end of the scope.
    call.resolve(JsonText{R"({"theme":"dark","window_width":900})"});
    call.reject_text("late");
  }
  EXPECT_EQ(a.count, 1);
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.json, R"({"theme":"dark","window_width":900})");

  Answer moved;
  {
    auto call = make_call("cmd", "{}", &moved);
    // Moving hands the duty to answer to taken; the moved-from call's destruction sends nothing,
    // which the count of 1 after the scope confirms.
    CommandCall taken = std::move(call);
    EXPECT_EQ(moved.count, 0) << "moving a call must not answer it";
    taken.reject_text("Failed to read file: x");
  }
  EXPECT_EQ(moved.count, 1);
  EXPECT_FALSE(moved.ok);
  // A rejection text is sent as a JSON string, quotes included.
  EXPECT_EQ(moved.json, "\"Failed to read file: x\"");

  Answer dropped;
  { auto call = make_call("cmd", "{}", &dropped); }
  EXPECT_EQ(dropped.count, 1);
  EXPECT_FALSE(dropped.ok);
}

TEST(EventNames, OnlyTheFrameworkCharactersPass) {
  // Only ASCII letters, digits and the four listed punctuation marks pass; spaces, dots, non-ASCII
  // bytes and other symbols fail with a text that ends with the name.
  for (const char* ok : {"theme-changed", "scroll-sync", "file-changed", "a/b:c_d", "X9"})
    EXPECT_TRUE(platform::validate_event_name(ok)) << ok;
  for (const char* bad : {"theme changed", "theme.changed", "caf\xc3\xa9", "a*"})
    EXPECT_EQ(platform::validate_event_name(bad).error(),
              std::string("only alphanumeric, '-', '/', ':', '_' permitted for event names: ") + bad);
}

}  // namespace
