/*
 * Tests the JSON records: decoding and encoding `AppPreferences` and `ScrollSyncPayload`, and
 * encoding `WindowInfo`. `parse` turns test text into a JSON value, and `prefs_error` expects a
 * decode to fail and returns its message. Decoding accepts an object with named keys or an array
 * of values in field order, ignores unknown keys and lets the last of a duplicated key win. Errors
 * are reported in a fixed wording and order. Encoding writes every key in field order, unset
 * values as null.
 */
#include "records.hpp"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using tarnwick::json::Value;

Value parse(std::string_view text) {
  auto v = tarnwick::json::parse_json_value(text);
  // A parse failure is recorded here, and the empty `Value` returned lets the decode that follows
  // report on it.
  EXPECT_TRUE(v.has_value()) << text;
  return v.value_or(Value());
}

std::string prefs_error(std::string_view text) {
  auto r = decode_app_preferences(parse(text));
  EXPECT_FALSE(r.has_value()) << text;
  // When the decode succeeds against expectations, the empty string also fails the caller's
  // comparison of the message.
  return r.has_value() ? std::string() : r.error();
}

TEST(AppPreferencesDecode, AcceptsObjectAndArrayForms) {
  // The cases cover the limits 0, 4294967295 (u32) and 65535 (u16), null and unknown keys, the
  // six-element array form, and a duplicated `theme` where the later "b" wins.
  const std::pair<const char*, AppPreferences> cases[] = {
      {R"({"theme":"dark","window_width":1024,"window_height":768})", {"dark", 1024, 768, {}, {}, {}}},
      {R"({"theme":"drac","window_width":0,"window_height":4294967295,"font_size":65535,"word_wrap":true,)"
       R"("show_line_numbers":false})",
       {"drac", 0, 4294967295u, 65535, true, false}},
      {R"({"theme":"x","window_width":1,"window_height":2,"font_size":null,"word_wrap":null,"extra":[1,{}]})",
       {"x", 1, 2, {}, {}, {}}},
      {R"(["light",900,800,null,null,null])", {"light", 900, 800, {}, {}, {}}},
      {R"(["light",900,800,14,false,true])", {"light", 900, 800, 14, false, true}},
      {R"({"theme":"a","theme":"b","window_width":1,"window_height":2})", {"b", 1, 2, {}, {}, {}}},
  };
  for (const auto& [text, expected] : cases) {
    auto r = decode_app_preferences(parse(text));
    ASSERT_TRUE(r.has_value()) << text << ": " << r.error();
    EXPECT_EQ(*r, expected) << text;
  }
}

TEST(AppPreferencesDecode, ReportsTheFirstError) {
  // Pairs of input and the exact first error it must give.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"window_width":1,"window_height":2})", "missing field `theme`"},
      {R"({"theme":"dark","window_width":1})", "missing field `window_height`"},
      {R"({})", "missing field `theme`"},
      {R"({"theme":"dark","window_width":900.0,"window_height":800})",
       "invalid type: floating point 900.0, expected u32"},
      {R"({"theme":"dark","window_width":9e2,"window_height":800})",
       "invalid type: floating point 900.0, expected u32"},
      {R"({"theme":"dark","window_width":-1,"window_height":800})", "invalid value: integer -1, expected u32"},
      {R"({"theme":"dark","window_width":4294967296,"window_height":800})",
       "invalid value: integer 4294967296, expected u32"},
      {R"({"theme":"dark","window_width":null,"window_height":800})", "invalid type: null, expected u32"},
      {R"({"theme":"dark","window_width":1,"window_height":2,"font_size":70000})",
       "invalid value: integer 70000, expected u16"},
      {R"({"theme":"dark","window_width":1,"window_height":2,"word_wrap":"yes"})",
       "invalid type: string \"yes\", expected a boolean"},
      {R"({"theme":5,"window_width":1,"window_height":2})", "invalid type: integer 5, expected a string"},
      // Keys are judged in byte order: "font_size" comes before "theme".
      {R"({"theme":5,"font_size":-3})", "invalid value: integer -3, expected u16"},
      // A bad value is found before a missing field is reported.
      {R"({"window_height":true})", "invalid type: boolean true, expected u32"},
      {R"(["light",900,800,null,null])", "invalid length 5, expected struct AppPreferences with 6 elements"},
      {R"(["light",900,800,null,null,null,null])", "invalid length 7, expected fewer elements in array"},
      {R"([])", "invalid length 0, expected struct AppPreferences with 6 elements"},
      // Element errors come before the length is judged.
      {R"(["light",-1])", "invalid value: integer -1, expected u32"},
      {R"("dark")", "invalid type: string \"dark\", expected struct AppPreferences"},
      {R"(12)", "invalid type: integer 12, expected struct AppPreferences"},
      {R"(null)", "invalid type: null, expected struct AppPreferences"},
      {R"(true)", "invalid type: boolean true, expected struct AppPreferences"},
  };
  for (const auto& [text, error] : cases) EXPECT_EQ(prefs_error(text), error) << text;
}

TEST(AppPreferencesEncode, WritesEveryKeyInFieldOrder) {
  // Unset optional fields are written as null, and the keys keep field order instead of being
  // sorted.
  EXPECT_EQ(encode_app_preferences(AppPreferences{}),
            R"({"theme":"system","window_width":900,"window_height":800,"font_size":null,"word_wrap":null,)"
            R"("show_line_numbers":null})");
  // A quote inside the theme is escaped as \" in the output.
  EXPECT_EQ(encode_app_preferences({"a\"b", 1, 2, 12, true, false}),
            R"({"theme":"a\"b","window_width":1,"window_height":2,"font_size":12,"word_wrap":true,)"
            R"("show_line_numbers":false})");
  // The stored tree keeps the same six keys; written out, they stand sorted.
  EXPECT_EQ(tarnwick::json::write_json_compact(app_preferences_to_value({"dark", 3, 4, {}, false, {}})),
            R"({"font_size":null,"show_line_numbers":null,"theme":"dark","window_height":4,)"
            R"("window_width":3,"word_wrap":false})");
}

TEST(AppPreferences, RoundTripsThroughTheStoredTree) {
  const AppPreferences records[] = {{}, {"drac", 1, 4294967295u, 0, true, false}};
  // The defaults and a record at the u32 and zero limits must survive the stored tree unchanged.
  for (const auto& p : records) EXPECT_EQ(decode_app_preferences(app_preferences_to_value(p)), p);
}

TEST(ScrollSyncPayload, DecodesAndReEncodes) {
  // An integer percent is written back as 1.0, unknown keys are dropped, missing `line` and
  // `percent` become null, and the five-element array form gives the object form.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"source":"markdown-1","file_path":"/a.md","kind":"markdown","line":3,"percent":1})",
       R"({"source":"markdown-1","file_path":"/a.md","kind":"markdown","line":3,"percent":1.0})"},
      {R"({"source":"s","file_path":"f","kind":"json","line":null,"percent":0.25,"extra":1})",
       R"({"source":"s","file_path":"f","kind":"json","line":null,"percent":0.25})"},
      {R"({"source":"s","file_path":"f","kind":"txt"})",
       R"({"source":"s","file_path":"f","kind":"txt","line":null,"percent":null})"},
      {R"(["s","f","yaml",7,-2.5])", R"({"source":"s","file_path":"f","kind":"yaml","line":7,"percent":-2.5})"},
  };
  for (const auto& [in, out] : cases) {
    auto r = decode_scroll_sync_payload(parse(in));
    ASSERT_TRUE(r.has_value()) << in << ": " << r.error();
    EXPECT_EQ(encode_scroll_sync_payload(*r), out);
  }
}

TEST(ScrollSyncPayload, RefusesBadPayloads) {
  // The checks show `line` and `percent` are optional, while `source` must be present and is
  // reported first when several required keys are missing.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"source":"s","file_path":"f"})", "missing field `kind`"},
      {R"({"kind":"k"})", "missing field `source`"},
      {R"({"source":"s","file_path":"f","kind":"k","line":1.5})", "invalid type: floating point 1.5, expected u32"},
      {R"({"source":"s","file_path":"f","kind":"k","percent":"half"})",
       "invalid type: string \"half\", expected f64"},
      {R"(["s","f","k",1])", "invalid length 4, expected struct ScrollSyncPayload with 5 elements"},
      {R"(["s","f","k",1,0.5,0])", "invalid length 6, expected fewer elements in array"},
      {R"(false)", "invalid type: boolean false, expected struct ScrollSyncPayload"},
  };
  for (const auto& [text, error] : cases) {
    auto r = decode_scroll_sync_payload(parse(text));
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_EQ(r.error(), error) << text;
  }
}

TEST(WindowInfo, EncodesInFieldOrderWithEscaping) {
  // The fields are written as label, title, file path, with the quotes in the title escaped.
  EXPECT_EQ(encode_window_info({"markdown-x", "a \"b\".md", "File window"}),
            R"({"label":"markdown-x","title":"a \"b\".md","file_path":"File window"})");
}

}  // namespace
}  // namespace tarnwick
