#include <glyphite/markdown.hpp>

#include <gtest/gtest.h>

#include <string>

#include "../src/markdown/unicode_text.hpp"
#include "../src/markdown/url_pass.hpp"

namespace {

using glyphite::is_safe_image_url;
using glyphite::is_safe_link_url;
using glyphite::markdown::apply_url_pass;
using glyphite::markdown::apply_url_pass_in_place;
using glyphite::markdown::lowercase_text;
using glyphite::markdown::trim_white_space;

struct UrlCase {
  std::string url;
  bool link;
  bool image;
};

TEST(SafeUrl, SchemesAfterTrimmingAndLowerCasing) {
  const UrlCase cases[] = {
      {"http://example.com", true, true},
      {"https://example.com/a?b=c", true, true},
      {"HTTPS://EXAMPLE.COM", true, true},
      {"mailto:someone@example.com", true, false},
      {"MailTo:x", true, false},
      {"data:image/png;base64,AAAA", false, true},
      {"DATA:IMAGE/svg+xml,<svg/>", false, true},
      {"data:text/html,<script>alert(1)</script>", false, false},
      {"data:image", false, false},  // too short for "data:image/"
      {"javascript:alert(1)", false, false},
      {"JaVaScRiPt:alert(1)", false, false},
      {"vbscript:msgbox", false, false},
      {"file:///etc/passwd", false, false},
      {"other.md", false, false},
      {"#intro", false, false},
      {"", false, false},
      {"http:", true, true},  // the bare scheme is enough
      {"http", false, false},
      {"https", false, false},
      {"mailto", false, false},
      {" \t\n https://x", true, true},
      {"\u00A0\u2003\u3000http://x\u2028", true, true},  // Unicode white space trims too
      {"\x01https://x", false, false},                   // a control character is not white space
      {"\u200Bhttps://x", false, false},                 // ZERO WIDTH SPACE is not White_Space
      {"java\tscript:alert(1)", false, false},
      {"javascript%3Aalert(1)", false, false},
      {"&#106;avascript:alert(1)", false, false},
      {"\uFF48ttp://x", false, false},    // FULLWIDTH h lower-cases to itself, not to h
      {"MA\u0130LTO:x", false, false},    // I WITH DOT ABOVE lower-cases to i + combining dot
      {"\xFFhttp://x", false, false},     // ill-formed bytes never count as white space
      {"https://x\xC3", true, true},      // nor break the test of what precedes them
  };
  for (const UrlCase& c : cases) {
    EXPECT_EQ(is_safe_link_url(c.url), c.link) << c.url;
    EXPECT_EQ(is_safe_image_url(c.url), c.image) << c.url;
  }
}

TEST(UnicodeText, TrimAndLowercase) {
  EXPECT_EQ(trim_white_space(" \u0085a b\u00A0\u205F"), "a b");
  EXPECT_EQ(trim_white_space("\u3000"), "");
  EXPECT_EQ(trim_white_space("\u200Bx\u200B"), "\u200Bx\u200B");
  EXPECT_EQ(trim_white_space("x\xE2\x80"), "x\xE2\x80");  // a cut-off sequence at the end stays

  EXPECT_EQ(lowercase_text("HTTPS://Example.COM"), "https://example.com");
  EXPECT_EQ(lowercase_text("\u00C9T\u00C9 \u0391\u0392\u0393 \u0416 \u0130"), "\u00E9t\u00E9 \u03B1\u03B2\u03B3 \u0436 i\u0307");
  EXPECT_EQ(lowercase_text("\u212A \u2160 \U00010400 \uFF21"), "k \u2170 \U00010428 \uFF41");
  EXPECT_EQ(lowercase_text("\u0100\u0101\u0102"), "\u0101\u0101\u0103");  // alternating upper/lower run
}

struct PassCase {
  std::string input;
  std::string expected;
};

TEST(UrlPass, RewritesEveryOpeningItFinds) {
  const PassCase cases[] = {
      {"", ""},
      {"no attributes", "no attributes"},
      {R"(<a href="https://x">x</a>)", R"(<a href="https://x">x</a>)"},
      {R"(<a href="other.md">x</a>)", R"(<a href="#">x</a>)"},
      {R"(<a href="#label">1</a>)", R"(<a href="#">1</a>)"},
      {R"(<a href="mailto:#">a@b</a>)", R"(<a href="mailto:#">a@b</a>)"},
      {R"(<img src="x.png" alt="a" />)", R"(<img src="" alt="a" />)"},
      {R"(<img src="data:image/gif;base64,R0" alt="" />)", R"(<img src="data:image/gif;base64,R0" alt="" />)"},
      {R"(<img src="http://a" alt=""><a href="javascript:x">)", R"(<img src="http://a" alt=""><a href="#">)"},
      // Exact and case-sensitive, whatever precedes the word.
      {R"(data-href="x" HREF="x" xsrc="y")", R"(data-href="#" HREF="x" xsrc="")"},
      {R"(href = "x")", R"(href = "x")"},
      // An opening without a closing quote leaves the rest alone.
      {R"(<a href="ok">a</a> href="never closed)", R"(<a href="#">a</a> href="never closed)"},
      {R"(src=")", R"(src=")"},
      // Entity-escaped quotes are not openings.
      {"href=&quot;javascript:x&quot;", "href=&quot;javascript:x&quot;"},
      {R"(href="a"href="b"src="c")", R"(href="#"href="#"src="")"},
      // A value never reaches across markup; the search goes on after such an opening.
      {R"(src="x <b> y" href="z")", R"(src="x <b> y" href="#")"},
      {R"(<p>href="x</p><img src="y" alt="" />)", R"(<p>href="x</p><img src="" alt="" />)"},
      {R"(src="a > b")", R"(src="a > b")"},
      // An empty href value grows by its "#": at the start, after values that left room, and
      // after an opening that was left as it is.
      {R"(href="")", R"(href="#")"},
      {R"(href=""href=""src="")", R"(href="#"href="#"src="")"},
      {R"(<a href="other.md">x</a> href="" href="" href="")", R"(<a href="#">x</a> href="#" href="#" href="#")"},
      {R"(src="xy" href="" href="" src="a.png" href="")", R"(src="" href="#" href="#" src="" href="#")"},
      {R"(src="<" href="" tail)", R"(src="<" href="#" tail)"},
  };
  for (const PassCase& c : cases) {
    EXPECT_EQ(apply_url_pass(c.input), c.expected) << c.input;
    std::string in_place = c.input;
    apply_url_pass_in_place(in_place);
    EXPECT_EQ(in_place, c.expected) << "in place: " << c.input;
  }
}

TEST(UrlPass, InPlaceGrowthStaysLinear) {
  // Every value grows: the rest is copied once, not moved along at each opening.
  std::string html;
  for (int i = 0; i < 200000; ++i) html += R"(href="")";
  std::string expected;
  for (int i = 0; i < 200000; ++i) expected += R"(href="#")";
  apply_url_pass_in_place(html);
  EXPECT_EQ(html, expected);
}

TEST(UrlPass, ManyOpeningsOfOneKindStayLinear) {
  // Only href openings: the src search must not rescan the whole rest each time.
  std::string html;
  for (int i = 0; i < 200000; ++i) html += R"(<a href="x">y</a>)";
  const std::string out = apply_url_pass(html);
  EXPECT_EQ(out.size(), html.size());
  EXPECT_EQ(out.substr(0, 17), R"(<a href="#">y</a>)");
}

}  // namespace
