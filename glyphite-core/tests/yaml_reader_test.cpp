/*
 * Tests parse_yaml_value through two helpers: parse expects success and error_of expects failure,
 * and each records a test failure otherwise and returns a neutral value so the comparison that
 * follows also fails. The cases cover the order mapping entries keep, how plain, quoted, block and
 * tagged scalars resolve to integers, doubles, booleans, null or strings, how aliases are expanded
 * into copies, the exact error texts with their line and column, and the limits on nesting depth
 * and on alias expansion, which must end in an error rather than exhaust the stack or memory.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>

#include "glyphite/yaml.hpp"

namespace glyphite::yaml {
namespace {

// On failure this prints the input and the error text, then returns a null Node so the calling
// test still reaches its own check.
Node parse(std::string_view text) {
  auto r = parse_yaml_value(text);
  EXPECT_TRUE(r) << text << "\n-> " << r.error();
  return r ? *r : Node{};
}

// An accepted input yields an empty string, which matches none of the expected messages.
std::string error_of(std::string_view text) {
  auto r = parse_yaml_value(text);
  EXPECT_FALSE(r) << "accepted: " << text;
  return r ? std::string() : r.error();
}

// std::get throws if the node is not a Mapping, so a wrong kind fails the test with an exception
// instead of reading the wrong member.
const Mapping& mapping(const Node& n) { return std::get<Mapping>(n.data); }

// Entries are read by position, so the checks tie index order to source order, including inside
// the nested mapping, where b comes before a.
TEST(YamlReader, MappingsKeepSourceOrder) {
  Node doc = parse("zeta: 1\nalpha: 2\nmid:\n  b: x\n  a: y\n");
  const Mapping& m = mapping(doc);
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].key, Node{std::string("zeta")});
  EXPECT_EQ(m[1].key, Node{std::string("alpha")});
  EXPECT_EQ(mapping(m[2].value)[0].key, Node{std::string("b")});
}

TEST(YamlReader, ScalarsByCoreSchemaAndStyle) {
  struct Case {
    std::string_view text;
    Node expected;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Integers become int64 unless only uint64 holds them (2^64 − 1), then double (1e20). Text past
  // double range stays a string. Empty text and ~ are null. A quoted or block scalar stays a
  // string, and a tag forces the type: !!int on "42" gives 42, while "!" or an unknown tag leaves
  // 12 as a string.
  const Case cases[] = {
      {"123", Node{std::int64_t{123}}},
      {"-17", Node{std::int64_t{-17}}},
      {"+5", Node{std::int64_t{5}}},
      {"012", Node{std::int64_t{12}}},  // 1.2: no octal without 0o
      {"0o17", Node{std::int64_t{15}}},
      {"0x1F", Node{std::int64_t{31}}},
      {"18446744073709551615", Node{std::uint64_t{18446744073709551615ULL}}},
      {"-9223372036854775808", Node{std::int64_t{INT64_MIN}}},
      {"99999999999999999999", Node{1e20}},
      {"1.5", Node{1.5}},
      {"1e3", Node{1000.0}},
      {".5", Node{0.5}},
      {"-.inf", Node{-inf}},
      {".Inf", Node{inf}},
      {"1e999", Node{std::string("1e999")}},  // beyond double range: the text stays
      {"true", Node{true}},
      {"FALSE", Node{false}},
      {"~", Node{}},
      {"null", Node{}},
      {"", Node{}},
      {"yes", Node{std::string("yes")}},  // 1.1 booleans are strings here
      {"1_000", Node{std::string("1_000")}},
      {"0x", Node{std::string("0x")}},
      {"1.2.3", Node{std::string("1.2.3")}},
      {"'123'", Node{std::string("123")}},
      {"\"true\"", Node{std::string("true")}},
      {"'null'", Node{std::string("null")}},
      {"''", Node{std::string("")}},
      {"|\n  123\n", Node{std::string("123\n")}},
      {"!!str 123", Node{std::string("123")}},
      {"! 123", Node{std::string("123")}},
      {"!custom 12", Node{std::string("12")}},
      {"!!int \"42\"", Node{std::int64_t{42}}},
      {"!!float 3", Node{3.0}},
      {"!!null ''", Node{}},
      {"!!bool 'true'", Node{true}},
      {"\"a\\tb\\u00e9\\x00\"", Node{std::string("a\tb\xC3\xA9\0", 6)}},
  };
  // A double NaN never equals itself, so .nan is checked with std::isnan rather than through the
  // table.
  for (const auto& c : cases) EXPECT_EQ(parse(c.text), c.expected) << c.text;
  EXPECT_TRUE(std::isnan(std::get<double>(parse(".nan").data)));
}

TEST(YamlReader, AliasesBecomeCopies) {
  Node doc = parse("base: &b {x: 1, list: [a, b]}\nname: &n hello\ncopy: *b\nagain: *n\n");
  const Mapping& m = mapping(doc);
  ASSERT_EQ(m.size(), 4u);
  // The alias yields a node equal to the anchored one, nested list included.
  EXPECT_EQ(m[2].value, m[0].value);
  EXPECT_EQ(m[3].value, Node{std::string("hello")});
  // The most recent definition of an anchor counts.
  Node redefined = parse("- &a 1\n- *a\n- &a 2\n- *a\n");
  const Sequence& s = std::get<Sequence>(redefined.data);
  // The first *a follows the definition 1 and the second follows the redefinition 2.
  EXPECT_EQ(s[1], Node{std::int64_t{1}});
  EXPECT_EQ(s[3], Node{std::int64_t{2}});
}

TEST(YamlReader, Errors) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // Messages end with " at line L column C", and some add the construct being parsed. Duplicate
  // keys are quoted when strings, bare when numbers, "null key" when null, and "in mapping" for
  // complex keys; in "{~: 1, null: 2}" both keys are null and column 8 is where null starts.
  const Case cases[] = {
      {"a: 1\n---\nb: 2\n", "deserializing from YAML containing more than one document is not supported"},
      {"---\na: 1\n---\n", "deserializing from YAML containing more than one document is not supported"},
      {"a: 1\nb: 2\na: 3\n", "duplicate entry with key \"a\" at line 3 column 1"},
      {"top:\n  1: x\n  1: y\n", "duplicate entry with key 1 at line 3 column 3"},
      {"{~: 1, null: 2}", "duplicate entry with null key at line 1 column 8"},
      {"{[a]: 1, [a]: 2}", "duplicate entry in mapping at line 1 column 10"},
      {"a: [1\n", "did not find expected ',' or ']' at line 2 column 1, while parsing a flow sequence at line 1 column 4"},
      {"a: b: c\n", "mapping values are not allowed in this context at line 1 column 5"},
      {"a:\n\tb: 1\n", "found character that cannot start any token at line 2 column 1, while scanning for the next token at line 2 column 1"},
      {"x: *missing\n", "unknown anchor \"missing\" at line 1 column 4"},
      {"&a [1, *a]\n", "recursive alias \"a\" at line 1 column 8"},
      {"n: !!int abc\n", "invalid value for !!int: \"abc\" at line 1 column 4"},
      {"ok: 1\nbad: \xFF\n", "invalid leading UTF-8 octet (#FF) at line 2 column 6"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

TEST(YamlReader, DuplicateFoundInLargeMappings) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "key" + std::to_string(i) + ": " + std::to_string(i) + "\n";
  EXPECT_EQ(mapping(parse(text)).size(), 40u);
  EXPECT_EQ(error_of(text + "key3: again\n"), "duplicate entry with key \"key3\" at line 41 column 1");
}

TEST(YamlReader, QuotedKeysAreNotDuplicatesOfOtherTypes) {
  // Keys are compared by resolved type and value: int 1, string '1', float 1.0, bool true and
  // string 'true' are five different keys.
  EXPECT_EQ(mapping(parse("1: int\n'1': string\n1.0: float\ntrue: bool\n'true': text\n")).size(), 5u);
}

TEST(YamlReader, EmptyStreamIsNull) {
  EXPECT_TRUE(parse("").is_null());
  EXPECT_TRUE(parse("# only a comment\n").is_null());
  // An empty stream, a comment-only stream and an explicit empty document all read as null.
  EXPECT_TRUE(parse("---\n...\n").is_null());
}

TEST(YamlReader, DepthLimit) {
  auto flow = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse_yaml_value(flow(kMaxDepth)));
  // The expected column is that of the bracket that opens the level just past the limit.
  EXPECT_EQ(error_of(flow(kMaxDepth + 1)), "recursion limit exceeded at line 1 column 128");

  // 100 000 levels of flow and block sequences, and indented mappings as deep as a sane
  // text size allows, fail cleanly without exhausting the stack.
  EXPECT_TRUE(error_of(flow(100'000)).starts_with("recursion limit exceeded"));
  std::string block;
  // Line i indents "k:" by i spaces, nesting it under the line before: 2000 levels in about two
  // million bytes, since the indentation grows each line.
  for (int i = 0; i < 2'000; ++i) block += std::string(i, ' ') + "k:\n";
  EXPECT_TRUE(error_of(block).starts_with("recursion limit exceeded"));
  std::string dashes;
  // Each "- " on the single line opens a sequence inside the one before.
  for (int i = 0; i < 100'000; ++i) dashes += "- ";
  EXPECT_TRUE(error_of(dashes + "x\n").starts_with("recursion limit exceeded"));
}

TEST(YamlReader, AliasDepthCountsWhereTheCopyLands) {
  // Each anchor is shallow, but copying it under itself pushes the copy past the limit.
  std::string text = "a0: &a0 [x]\n";
  // Each line is one list deep in the source, but a_i expands to i + 1 nested lists, so a139
  // becomes 140 levels under the top mapping; only the message prefix is checked because the
  // failing line is not fixed here.
  for (int i = 1; i < 140; ++i) {
    text += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [*a" + std::to_string(i - 1) + "]\n";
  }
  EXPECT_TRUE(error_of(text).starts_with("recursion limit exceeded at line "));
}

TEST(YamlReader, BillionLaughsIsRefused) {
  // Ten levels, each a list of ten aliases of the level before: 10^10 nodes if expanded.
  std::string text = "l0: &l0 [lol, lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
  // Level n copies ten of level n − 1, so l1 holds 100 strings, l2 1000, and so on.
  for (int level = 1; level <= 10; ++level) {
    const std::string prev = "*l" + std::to_string(level - 1);
    text += "l" + std::to_string(level) + ": &l" + std::to_string(level) + " [";
    for (int i = 0; i < 10; ++i) text += (i ? ", " : "") + prev;
    text += "]\n";
  }
  const std::string error = error_of(text);
  EXPECT_TRUE(error.starts_with("aliases expand to more than 100000 nodes")) << error;

  // Doubling: 40 levels of [*prev, *prev].
  std::string doubling = "d0: &d0 x\n";
  // Level n expands to 2^n leaves, so d40 alone would need 2^40.
  for (int level = 1; level <= 40; ++level) {
    const std::string prev = "*d" + std::to_string(level - 1);
    doubling += "d" + std::to_string(level) + ": &d" + std::to_string(level) + " [" + prev + ", " + prev + "]\n";
  }
  EXPECT_TRUE(error_of(doubling).starts_with("aliases expand to more than"));

  // A few large strings copied many times hit the byte budget instead.
  std::string big = "s: &s " + std::string(1 << 20, 'x') + "\nl: [";
  // 21 aliases of a 1,048,576-byte string copy about 22 million bytes while adding only 21 nodes.
  for (int i = 0; i < 20; ++i) big += "*s, ";
  big += "*s]\n";
  EXPECT_TRUE(error_of(big).starts_with("aliases expand to more than"));
}

TEST(YamlReader, ModerateAliasUseIsFine) {
  // Ten levels of doubling copy about two thousand nodes: well inside the budget.
  std::string doubling = "d0: &d0 x\n";
  // Here d10 expands to 1024 leaves under 1023 lists.
  for (int level = 1; level <= 10; ++level) {
    const std::string prev = "*d" + std::to_string(level - 1);
    doubling += "d" + std::to_string(level) + ": &d" + std::to_string(level) + " [" + prev + ", " + prev + "]\n";
  }
  EXPECT_TRUE(parse_yaml_value(doubling));
}

}  // namespace
}  // namespace glyphite::yaml
