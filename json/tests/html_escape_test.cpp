#include <tarnwick/html_escape.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

using tarnwick::html_escaped;

struct EscapeCase {
  const tarnwick::HtmlEscapes* escapes;
  std::string input;
  std::string escaped;
};

// Each context's bytes and replacements; everything else, non-ASCII bytes, tabs, newlines and
// NUL included, passes through unchanged.
TEST(HtmlEscape, EachContextReplacesItsOwnBytes) {
  const std::string others = std::string("x\t\n\0\xC3\xA9\xFF y", 10);
  const EscapeCase cases[] = {
      {&tarnwick::html_content_escapes, "a & b < c > d \"q\" 'a' = e", "a &amp; b &lt; c &gt; d \"q\" 'a' = e"},
      {&tarnwick::html_code_escapes, "a & b < c > d \"q\" 'a' = e", "a &amp; b &lt; c &gt; d &quot;q&quot; &#39;a&#39; = e"},
      {&tarnwick::html_plain_text_escapes, "a & b < c > d \"q\" 'a' = e",
       "a &amp; b &lt; c &gt; d &quot;q&quot; &#039;a&#039; = e"},
      {&tarnwick::html_attribute_escapes, "a & b < c > d \"q\" 'a' = e src=",
       "a &amp; b &lt; c &gt; d &quot;q&quot; &#x27;a&#x27; &#61; e src&#61;"},
      {&tarnwick::html_content_escapes, others, others},
      {&tarnwick::html_code_escapes, others, others},
      {&tarnwick::html_attribute_escapes, others, others},
      {&tarnwick::html_content_escapes, "", ""},
      {&tarnwick::html_content_escapes, "&&", "&amp;&amp;"},        // adjacent replacements
      {&tarnwick::html_code_escapes, "<", "&lt;"},                   // a replacement alone
      {&tarnwick::html_code_escapes, "plain", "plain"},              // nothing to replace
  };
  for (const EscapeCase& c : cases) EXPECT_EQ(html_escaped(c.input, *c.escapes), c.escaped) << c.input;
}

// Destinations: percent escapes outside the URL-safe characters, in capitals, and entities for
// "&", "=" and the apostrophe, so a written value never holds a quotation mark, "<", ">" or "=".
TEST(HtmlEscape, DestinationsArePercentEncoded) {
  const EscapeCase cases[] = {
      {&tarnwick::html_destination_escapes, "https://x.org/a-b_c.d+e!f*(g),%20#h@i?j;k:l/$m~n",
       "https://x.org/a-b_c.d+e!f*(g),%20#h@i?j;k:l/$m~n"},
      {&tarnwick::html_destination_escapes, "https://x/?a=1&b='2'", "https://x/?a&#61;1&amp;b&#61;&#x27;2&#x27;"},
      {&tarnwick::html_destination_escapes, "a b\"c<d>e\\f`g{h}i|j^k[l]", "a%20b%22c%3Cd%3Ee%5Cf%60g%7Bh%7Di%7Cj%5Ek%5Bl%5D"},
      {&tarnwick::html_destination_escapes, "caf\xC3\xA9\x7F", "caf%C3%A9%7F"},
      {&tarnwick::html_destination_escapes, std::string("\0\n\x01", 3), "%00%0A%01"},
  };
  for (const EscapeCase& c : cases) EXPECT_EQ(html_escaped(c.input, *c.escapes), c.escaped) << c.input;
}

TEST(HtmlEscape, AppendsToWhatIsThere) {
  std::string out = "<p>";
  tarnwick::append_html_escaped(out, "1 < 2", tarnwick::html_content_escapes);
  EXPECT_EQ(out, "<p>1 &lt; 2");
}

}  // namespace
