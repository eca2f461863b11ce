#include <glyphite/markdown.hpp>

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <tarnwick/utf8.hpp>

namespace {

using glyphite::is_safe_image_url;
using glyphite::is_safe_link_url;
using glyphite::markdown_to_html;

using tarnwick::is_valid_utf8;

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Every tag the fragment holds, with its attributes, checked against what the writer may
// produce; every href and src value checked against the URL tests.
void expect_nothing_can_run(const std::string& html, const std::string& source) {
  static const std::set<std::string> elements = {
      "p", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "ul", "ol", "li", "pre", "code", "em", "strong",
      "del", "a", "img", "br", "hr", "table", "thead", "tbody", "tr", "th", "td", "sup", "div", "span", "input"};
  static const std::set<std::string> attributes = {"href", "src", "alt", "title", "class", "id", "style",
                                                   "start", "disabled", "type", "checked"};
  for (std::size_t i = html.find('<'); i != std::string::npos; i = html.find('<', i + 1)) {
    std::size_t j = i + 1;
    if (j < html.size() && html[j] == '/') ++j;
    const std::size_t name_start = j;
    while (j < html.size() && std::isalnum(static_cast<unsigned char>(html[j]))) ++j;
    const std::string name = lower(std::string_view(html).substr(name_start, j - name_start));
    ASSERT_TRUE(elements.contains(name)) << "element <" << name << "> from " << source << "\n" << html;
    const std::size_t close = html.find('>', j);
    ASSERT_NE(close, std::string::npos) << source;
    // Attributes: name="value" pairs; values never hold a double quote.
    std::size_t k = j;
    while (k < close) {
      while (k < close && (html[k] == ' ' || html[k] == '/')) ++k;
      if (k >= close) break;
      const std::size_t attribute_start = k;
      while (k < close && html[k] != '=' && html[k] != ' ' && html[k] != '/') ++k;
      const std::string attribute = lower(std::string_view(html).substr(attribute_start, k - attribute_start));
      ASSERT_TRUE(attributes.contains(attribute)) << "attribute " << attribute << " from " << source << "\n" << html;
      ASSERT_EQ(html.substr(k, 2), "=\"") << source << "\n" << html;
      const std::size_t value_end = html.find('"', k + 2);
      ASSERT_LT(value_end, close) << source << "\n" << html;
      const std::string value = html.substr(k + 2, value_end - k - 2);
      if (attribute == "href") {
        EXPECT_TRUE(value == "#" || is_safe_link_url(value)) << value << " from " << source;
      }
      if (attribute == "src") {
        EXPECT_TRUE(value.empty() || is_safe_image_url(value)) << value << " from " << source;
      }
      k = value_end + 1;
    }
    i = close;
  }
}

TEST(MarkdownSafety, AttackStringsRenderInert) {
  const std::string attacks[] = {
      "[a](javascript:alert(1))",
      "[a](JAVASCRIPT:alert(1))",
      "[a](vbscript:msgbox(1))",
      "[a](data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==)",
      "[a](&#106;&#97;vascript:alert(1))",
      "[a](&#x6A;avascript&colon;alert(1))",
      "[a](javascript%3Aalert(1))",
      "[a](%6Aavascript:alert(1))",
      "[a](<\tjavascript:alert(1)>)",
      "[a](< javascript:alert(1)>)",
      "[a](\x01javascript:alert(1))",
      "[a](java\nscript:alert(1))",
      "<javascript:alert(1)>",
      "[a][r]\n\n[r]: javascript:alert(1)",
      "![i](javascript:alert(1))",
      "![i](data:text/html,<script>alert(1)</script>)",
      "![i](<x\" onerror=\"alert(1)>)",
      "[a](<https://x\" onmouseover=\"alert(1)>)",
      "[a](https://x \"t\\\" onmouseover=\\\"alert(1)\")",
      "![i\" onerror=\"alert(1)](https://x.png)",
      "![i](https://x.png 'a\" onerror=\"alert(1)')",
      "<script>alert(1)</script>",
      "text <script>alert(1)</script> text",
      "<img src=x onerror=alert(1)>",
      "a <img src=x onerror=alert(1)> b",
      "<svg onload=alert(1)>",
      "<svg><script>alert(1)</script></svg>",
      "<iframe src=\"javascript:alert(1)\"></iframe>",
      "<!-- <script>alert(1)</script> -->",
      "<a href=\"javascript:alert(1)\">x</a>",
      "x <a href=\"javascript:alert(1)\">y</a>",
      "<style>body{background:url(javascript:alert(1))}</style>",
      "&lt;script&gt;alert(1)&lt;/script&gt;",
      "```\"><script>alert(1)</script>\nx\n```",
      "```x\" onmouseover=\"alert(1)\nx\n```",
      "[^\"><script>]\n\n[^\"><script>]: note",
      "| a |\n|---|\n| <script>alert(1)</script> |",
      "- [ ] <img src=x onerror=alert(1)>",
      "<me\"onmouseover=\"x@example.com>",
  };
  for (const std::string& attack : attacks) {
    const std::string html = markdown_to_html(attack);
    expect_nothing_can_run(html, attack);
    EXPECT_EQ(lower(html).find("<script"), std::string::npos) << attack << "\n" << html;
  }
}

// An attribute value that ends in "src=" or "href=" must not make the URL pass take its
// closing quote for an opening and pull later text into the tag. Every place the writer puts
// an attribute value, in each kind of container, with the stray quote in the same block and in
// a later one; the attribute list of the checker admits no event handler.
TEST(MarkdownSafety, AttributeValuesEndingInAnOpeningStayInert) {
  struct Kind {
    const char* name;
    std::string (*make)(const std::string& word);
    bool inline_kind;  // may stand in a table cell
  };
  const Kind kinds[] = {
      {"alt text", [](const std::string& w) { return "![" + w + "](https://x/i.png)"; }, true},
      {"link title", [](const std::string& w) { return "[l](https://x/ \"" + w + "\")"; }, true},
      {"image title", [](const std::string& w) { return "![i](https://x/i.png \"" + w + "\")"; }, true},
      {"destination", [](const std::string& w) { return "[l](https://x/?" + w + ")"; }, true},
      {"image source", [](const std::string& w) { return "![i](https://x/?" + w + ")"; }, true},
      {"reference title", [](const std::string& w) { return "[l][r]\n\n[r]: https://x/ \"" + w + "\"\n"; }, false},
      {"fence language", [](const std::string& w) { return "```" + w + "\ncode\n```\n"; }, false},
      {"footnote label", [](const std::string& w) { return "n[^" + w + "]\n\n[^" + w + "]: note\n"; }, false},
      // A highlighter scope named after captured text: a raw string's delimiter.
      {"highlighted scope", [](const std::string& w) { return "```cpp\nauto s = R\"" + w + "(x)" + w + "\";\n```\n"; }, false},
  };
  const std::string payload = "\" onerror=\"alert(1)\" onmouseover=\"alert(2)\" x=\"";
  for (const Kind& kind : kinds) {
    for (const std::string word : {"src=", "href=", "xsrc=", "a href="}) {
      const std::string attribute = kind.make(word);
      std::vector<std::string> documents = {
          attribute + " " + payload,                 // same block
          attribute + "\n\npara " + payload,         // later block
          "- " + attribute + " " + payload,          // list item
          "- " + attribute + "\n- " + payload,       // later item
          "1. " + attribute + "\n\n> " + payload,    // later quote
      };
      if (kind.inline_kind) {
        documents.push_back("| a | b |\n|---|---|\n| " + attribute + " | " + payload + " |");
        documents.push_back("| a |\n|---|\n| " + attribute + " |\n\n" + payload);
        // Text that itself holds an opening before the attribute.
        documents.push_back("src=\"https://y " + attribute + " " + payload);
        documents.push_back("href=\"https://y\n\n" + attribute + "\n\n" + payload);
      }
      for (const std::string& document : documents) {
        const std::string html = markdown_to_html(document);
        const std::string source = std::string(kind.name) + ": " + document;
        expect_nothing_can_run(html, source);
      }
    }
  }
}

// The escaped "=" still reads as "=" and links keep their queries.
TEST(MarkdownSafety, EscapedEqualsKeepsTheText) {
  EXPECT_EQ(markdown_to_html("![a=b](https://x/i.png?w=1 \"t=2\")"),
            "<p><img src=\"https://x/i.png?w&#61;1\" alt=\"a&#61;b\" title=\"t&#61;2\" /></p>\n");
  EXPECT_EQ(markdown_to_html("[l](https://x/?q=1&r=2)"), "<p><a href=\"https://x/?q&#61;1&amp;r&#61;2\">l</a></p>\n");
  EXPECT_EQ(markdown_to_html("```a=b\nx\n```\n"), "<pre><code class=\"language-a&#61;b\">x\n</code></pre>\n");
  // Content keeps its "=" and the pass still rewrites what it finds inside one run of text.
  EXPECT_EQ(markdown_to_html("a = b href=\"javascript:x\" c"), "<p>a = b href=\"#\" c</p>\n");
  // An opening in text whose value would run into markup is left alone, and so is the markup.
  EXPECT_EQ(markdown_to_html("src=\"https://y [l](https://x/) \" z"),
            "<p>src=\"https://y <a href=\"https://x/\">l</a> \" z</p>\n");
  EXPECT_EQ(markdown_to_html("href=\"x *e* [l](other.md)"), "<p>href=\"x <em>e</em> <a href=\"#\">l</a></p>\n");
}

TEST(MarkdownSafety, InvalidUtf8GivesValidOutput) {
  const std::string inputs[] = {
      "\xFF",
      "caf\xC3",                            // cut off
      "\xC0\xAF overlong slash",            // overlong
      "\xED\xA0\x80 surrogate",             // UTF-16 surrogate
      "\xF4\x90\x80\x80 beyond U+10FFFF",
      "\xE2\x82 short then ASCII",
      std::string("a\0b", 3),
      "# \xFE\n\n[l\x80](https://x/\xFF \"\xC3\")\n\n![\x80](data:image/png,\xFF)",
      "```\xFF\n\x80\n```",
      "```json\n[\"\xFF\"]\n```",
      "| \xFF |\n|---|\n| \x80 |",
      "x[^\xFF]\n\n[^\xFF]: y\xC3",
      "- [x] \xF0\x9F\x98",
  };
  for (const std::string& input : inputs) {
    const std::string html = markdown_to_html(input);
    EXPECT_TRUE(is_valid_utf8(html)) << html;
  }
  EXPECT_EQ(markdown_to_html(std::string("a\0b", 3)), "<p>a\uFFFDb</p>\n");
  EXPECT_EQ(markdown_to_html("x\xFF\xC3(y"), "<p>x\uFFFD\uFFFD(y</p>\n");
  EXPECT_EQ(markdown_to_html("\xE2\x82z"), "<p>\uFFFDz</p>\n");  // one maximal subpart, one U+FFFD
  EXPECT_EQ(markdown_to_html("\xEF\xBB\xBF# BOM"), "<h1>BOM</h1>\n");
}

TEST(MarkdownSafety, DeepNestingAndLongRunsFinish) {
  constexpr int depth = 100000;
  const std::string quotes = std::string(depth, '>') + " deep\n";
  std::string bullets;
  std::string numbers;
  std::string mixed;
  for (int i = 0; i < depth; ++i) {
    bullets += "- ";
    numbers += "1. ";
    if (i % 2 == 0) mixed += "> ";
    else mixed += "* ";
  }
  bullets += "x\n";
  numbers += "x\n";
  mixed += "x[^n]\n\n[^n]: note\n";
  const std::string emphasis = std::string(depth, '*') + "x" + std::string(depth, '*');
  const std::string brackets = std::string(depth, '[') + "x" + std::string(depth, ']');
  // Footnote-like openings without an end, on one line and on many.
  std::string carets;
  std::string caret_lines;
  for (int i = 0; i < depth; ++i) {
    carets += "[^";
    caret_lines += "> [^a" + std::to_string(i % 7) + "\n";
  }
  carets += "\n";

  for (const std::string* input : std::initializer_list<const std::string*>{&quotes, &bullets, &numbers, &mixed, &emphasis, &brackets, &carets, &caret_lines}) {
    const std::string html = markdown_to_html(*input);
    EXPECT_FALSE(html.empty());
    EXPECT_TRUE(is_valid_utf8(html));
  }
  const std::string html = markdown_to_html(quotes);
  std::size_t count = 0;
  for (std::size_t i = html.find("<blockquote>"); i != std::string::npos; i = html.find("<blockquote>", i + 1)) ++count;
  EXPECT_EQ(count, static_cast<std::size_t>(depth));
  EXPECT_NE(html.find("<p>deep</p>"), std::string::npos);
}

TEST(MarkdownSafety, ConcurrentRendersAgree) {
  // The parser's extension characters live in a process-wide table; parses on several
  // threads must not lose each other's strikethrough or table cells.
  std::string document;
  for (int i = 0; i < 300; ++i) {
    document += "Some ~~struck~~ text and a | pipe\n\n| a | b |\n|---|:-:|\n| ~~1~~ | 2 |\n\n- [x] task ~~done~~\n\n";
  }
  const std::string expected = markdown_to_html(document);
  ASSERT_NE(expected.find("<del>struck</del>"), std::string::npos);
  std::vector<std::thread> threads;
  std::vector<int> mismatches(6, 0);
  for (std::size_t t = 0; t < mismatches.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 15; ++round) {
        if (markdown_to_html(document) != expected) ++mismatches[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
}

}  // namespace
