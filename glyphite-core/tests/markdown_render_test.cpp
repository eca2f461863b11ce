#include <glyphite/markdown.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

using glyphite::markdown_to_html;
using glyphite::markdown_to_html_with_theme;

struct RenderCase {
  std::string markdown;
  std::string html;
};

void expect_renders(const RenderCase* begin, const RenderCase* end) {
  for (const RenderCase* c = begin; c != end; ++c) EXPECT_EQ(markdown_to_html(c->markdown), c->html) << c->markdown;
}

template <std::size_t N>
void expect_renders(const RenderCase (&cases)[N]) {
  expect_renders(cases, cases + N);
}

TEST(MarkdownRender, EmptyTextAndThemeArgument) {
  EXPECT_EQ(markdown_to_html(""), "");
  const std::string document = "# Title\n\n```json\n{\"a\": 1}\n```\n";
  const std::string light = markdown_to_html_with_theme(document, "light");
  EXPECT_FALSE(light.empty());
  for (const char* theme : {"dark", "system", "drac", "", "no such theme"}) {
    EXPECT_EQ(markdown_to_html_with_theme(document, theme), light) << theme;
  }
  EXPECT_EQ(markdown_to_html(document), light);
}

TEST(MarkdownRender, BlockAndInlineForms) {
  const RenderCase cases[] = {
      {"# One\n## Two\n", "<h1>One</h1>\n<h2>Two</h2>\n"},
      {"Setext\n===\n", "<h1>Setext</h1>\n"},
      {"a *b* **c** ~~d~~ `e`", "<p>a <em>b</em> <strong>c</strong> <del>d</del> <code>e</code></p>\n"},
      {"line one\nline two  \nline three", "<p>line one\nline two<br />\nline three</p>\n"},
      {"***\n", "<hr />\n"},
      {"> quoted\n", "<blockquote>\n<p>quoted</p>\n</blockquote>\n"},
      // Element content escapes &, < and > but leaves quotes.
      {"\"q\" 'a' & a < b > c &lt;x&gt;", "<p>\"q\" 'a' &amp; a &lt; b &gt; c &lt;x&gt;</p>\n"},
      {"`<b>\"x\"</b>`", "<p><code>&lt;b&gt;\"x\"&lt;/b&gt;</code></p>\n"},
      {"- a\n- b\n", "<ul>\n<li>a</li>\n<li>b</li>\n</ul>\n"},
      {"- a\n\n- b\n", "<ul>\n<li>\n<p>a</p>\n</li>\n<li>\n<p>b</p>\n</li>\n</ul>\n"},
      {"- a\n  - b\n", "<ul>\n<li>a\n<ul>\n<li>b</li>\n</ul>\n</li>\n</ul>\n"},
      {"1. a\n2. b\n", "<ol>\n<li>a</li>\n<li>b</li>\n</ol>\n"},
      {"3. a\n4. b\n", "<ol start=\"3\">\n<li>a</li>\n<li>b</li>\n</ol>\n"},
      {"0. zero\n", "<ol start=\"0\">\n<li>zero</li>\n</ol>\n"},
      {"- [ ] open\n- [x] done\n",
       "<ul>\n<li><input disabled=\"\" type=\"checkbox\"/>open</li>\n"
       "<li><input disabled=\"\" type=\"checkbox\" checked=\"\"/>done</li>\n</ul>\n"},
      // In a loose list the box opens the item's first paragraph.
      {"- [ ] open\n\n- [x] done\n\n  more\n",
       "<ul>\n<li>\n<p><input disabled=\"\" type=\"checkbox\"/>open</p>\n</li>\n"
       "<li>\n<p><input disabled=\"\" type=\"checkbox\" checked=\"\"/>done</p>\n<p>more</p>\n</li>\n</ul>\n"},
  };
  expect_renders(cases);
}

TEST(MarkdownRender, Tables) {
  const RenderCase cases[] = {
      {"| a | b |\n|---|---|\n| 1 | 2 |\n",
       "<table>\n<thead>\n<tr>\n<th>a</th>\n<th>b</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>1</td>\n<td>2</td>\n</tr>\n"
       "</tbody>\n</table>\n"},
      {"| l | c | r | n |\n|:--|:-:|--:|---|\n| 1 | 2 | 3 |\n",
       "<table>\n<thead>\n<tr>\n<th style=\"text-align: left\">l</th>\n<th style=\"text-align: center\">c</th>\n"
       "<th style=\"text-align: right\">r</th>\n<th>n</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n"
       "<td style=\"text-align: left\">1</td>\n<td style=\"text-align: center\">2</td>\n"
       "<td style=\"text-align: right\">3</td>\n<td></td>\n</tr>\n</tbody>\n</table>\n"},
      // A header without body rows has no tbody.
      {"| a |\n|---|\n", "<table>\n<thead>\n<tr>\n<th>a</th>\n</tr>\n</thead>\n</table>\n"},
  };
  expect_renders(cases);
}

TEST(MarkdownRender, RowsWithMoreCellsThanColumns) {
  // Every row of a one-column table has a hundred cells, each its own text: a row keeps its
  // first cell, in every row however many came before, the escaped ones included.
  std::string markdown = "| head |\n|---|\n";
  std::string html = "<table>\n<thead>\n<tr>\n<th>head</th>\n</tr>\n</thead>\n<tbody>\n";
  for (int row = 0; row < 3000; ++row) {
    const std::string first = row % 7 ? "r" + std::to_string(row) : "a \\| b " + std::to_string(row);
    markdown += "| " + first + " |";
    for (int cell = 1; cell < 100; ++cell) markdown += " c" + std::to_string(row * 100 + cell) + " |";
    markdown += "\n";
    html += "<tr>\n<td>" + (row % 7 ? first : "a | b " + std::to_string(row)) + "</td>\n</tr>\n";
  }
  html += "</tbody>\n</table>\n";
  EXPECT_EQ(markdown_to_html(markdown), html);
}

TEST(MarkdownRender, LinksAndImages) {
  const RenderCase cases[] = {
      {"[x](https://example.com \"The title\")", "<p><a href=\"https://example.com\" title=\"The title\">x</a></p>\n"},
      {"[x](HTTPS://EXAMPLE.COM)", "<p><a href=\"HTTPS://EXAMPLE.COM\">x</a></p>\n"},
      {"[x](mailto:me@example.com)", "<p><a href=\"mailto:me@example.com\">x</a></p>\n"},
      {"[x](javascript:alert(1))", "<p><a href=\"#\">x</a></p>\n"},
      {"[x](other.md)", "<p><a href=\"#\">x</a></p>\n"},
      {"[x](#intro)", "<p><a href=\"#\">x</a></p>\n"},
      {"[x](file:///etc/passwd)", "<p><a href=\"#\">x</a></p>\n"},
      {"[x][r]\n\n[r]: https://ref.example/ \"T\"", "<p><a href=\"https://ref.example/\" title=\"T\">x</a></p>\n"},
      {"<https://auto.example/path>", "<p><a href=\"https://auto.example/path\">https://auto.example/path</a></p>\n"},
      // An email autolink's destination is the bare address, which is no safe link.
      {"<me@example.com>", "<p><a href=\"mailto:#\">me@example.com</a></p>\n"},
      {"[me@example.com](mailto:me@example.com) <a@b.example>",
       "<p><a href=\"mailto:me@example.com\">me@example.com</a> <a href=\"mailto:#\">a@b.example</a></p>\n"},
      {"> see <me@example.com>", "<blockquote>\n<p>see <a href=\"mailto:#\">me@example.com</a></p>\n</blockquote>\n"},
      // Destinations are percent-encoded, with & and ' as entities; titles are attribute-escaped.
      {"[x](<https://a.example/a b\"c'd&e>)", "<p><a href=\"https://a.example/a%20b%22c&#x27;d&amp;e\">x</a></p>\n"},
      {"[x](https://a.example/\u00E9 'say \"hi\" & <go>')",
       "<p><a href=\"https://a.example/%C3%A9\" title=\"say &quot;hi&quot; &amp; &lt;go&gt;\">x</a></p>\n"},
      // src first, then alt (the text only), then title.
      {"![An *image* `x`](https://img.example/a.png \"It's\")",
       "<p><img src=\"https://img.example/a.png\" alt=\"An image x\" title=\"It&#x27;s\" /></p>\n"},
      {"![a \"q\"](data:image/png;base64,iVBO)", "<p><img src=\"data:image/png;base64,iVBO\" alt=\"a &quot;q&quot;\" /></p>\n"},
      {"![rel](images/a.png)", "<p><img src=\"\" alt=\"rel\" /></p>\n"},
      {"![html](data:text/html;base64,PHNjcmlwdD4=)", "<p><img src=\"\" alt=\"html\" /></p>\n"},
      {"![outer ![inner](b.png)](a.png)", "<p><img src=\"\" alt=\"outer inner\" /></p>\n"},
      {"[![i](http://i.example/x.png)](http://l.example)",
       "<p><a href=\"http://l.example\"><img src=\"http://i.example/x.png\" alt=\"i\" /></a></p>\n"},
  };
  expect_renders(cases);
}

TEST(MarkdownRender, RawHtmlIsDropped) {
  const RenderCase cases[] = {
      {"some <b>bold</b> text", "<p>some bold text</p>\n"},
      {"<div>\n<p>inside</p>\n</div>\n", ""},
      {"<!-- a comment -->\n", ""},
      {"before\n\n<script>alert(1)</script>\n\nafter", "<p>before</p>\n<p>after</p>\n"},
      {"x <span onclick=\"evil()\">y</span> <!-- c --> z", "<p>x y  z</p>\n"},
  };
  expect_renders(cases);
}

TEST(MarkdownRender, PlainCodeBlocks) {
  const RenderCase cases[] = {
      {"    indented <x>\n", "<pre><code>indented &lt;x&gt;\n</code></pre>\n"},
      {"```\nno info \"q\"\n```\n", "<pre><code>no info \"q\"\n</code></pre>\n"},
      {"~~~\ntilde\n~~~\n", "<pre><code>tilde\n</code></pre>\n"},
      {"```\n```\n", "<pre><code></code></pre>\n"},
      // Unknown language: the class is the first word, the code is not highlighted.
      {"```nosuchlanguage\na < b\n```\n", "<pre><code class=\"language-nosuchlanguage\">a &lt; b\n</code></pre>\n"},
      // Words after the language make the whole info string the lookup token, which finds nothing.
      {"```py title=\"x.py\"\nprint(1)\n```\n", "<pre><code class=\"language-py\">print(1)\n</code></pre>\n"},
      {"```a\"b<c d\nx\n```\n", "<pre><code class=\"language-a&quot;b&lt;c\">x\n</code></pre>\n"},
      {"```\\*esc&amp;\nx\n```\n", "<pre><code class=\"language-*esc&amp;\">x\n</code></pre>\n"},
  };
  expect_renders(cases);
}

TEST(MarkdownRender, HighlightedCodeBlocks) {
  const std::string opening = "<div class=\"highlight\"><pre><code class=\"language-";
  const std::string closing = "</code></pre></div>";

  // The class keeps the fence's letter case; the body comes from the highlighter.
  const std::string upper = markdown_to_html("```PY\nx = 1\n```\n");
  ASSERT_TRUE(upper.starts_with(opening + "PY\">")) << upper;
  EXPECT_NE(upper.find("<span class=\""), std::string::npos) << upper;
  EXPECT_TRUE(upper.ends_with(closing)) << upper;

  // A grammar found by name as well as by extension token.
  const std::string by_name = markdown_to_html("```Python\nx = 1\n```\n");
  EXPECT_TRUE(by_name.starts_with(opening + "Python\"><span")) << by_name;

  // A name with spaces, written whole, finds its grammar and stands unescaped in the class.
  const std::string spaced = markdown_to_html("```protocol buffers\nmessage X {}\n```\n");
  EXPECT_TRUE(spaced.starts_with(opening + "protocol buffers\"><span")) << spaced;
  const std::string plus = markdown_to_html("```C++\nint x;\n```\n");
  EXPECT_TRUE(plus.starts_with(opening + "C++\"><span")) << plus;

  // No lines: an empty highlight block.
  EXPECT_EQ(markdown_to_html("```json\n```\n"), opening + "json\">" + closing);

  // CR LF line ends come out as bare newlines, and every line ends with one.
  const std::string crlf = markdown_to_html("```json\r\n[1,\r\n2]\r\n```\r\n");
  EXPECT_EQ(crlf.find('\r'), std::string::npos) << crlf;
  const std::string unterminated = markdown_to_html("```json\n[1]");  // fence never closed
  EXPECT_TRUE(unterminated.ends_with("\n" + closing) || unterminated.ends_with("\n</span>" + closing)) << unterminated;

  // Highlighted code writes quotes as entities, so the URL pass leaves it alone.
  const std::string quoted = markdown_to_html("```json\n{\"href\": \"javascript:x\"}\n```\n");
  EXPECT_NE(quoted.find("javascript:x"), std::string::npos) << quoted;
  EXPECT_EQ(quoted.find("\"javascript"), std::string::npos) << quoted;

  // Blocks around a highlighted one keep their own lines.
  const std::string around = markdown_to_html("before\n\n```json\n1\n```\nafter\n");
  EXPECT_TRUE(around.starts_with("<p>before</p>\n" + opening)) << around;
  EXPECT_TRUE(around.ends_with(closing + "\n<p>after</p>\n")) << around;
}

TEST(MarkdownRender, Footnotes) {
  // References and definitions share one numbering by first appearance; every reference
  // points to "#" after the URL pass, and definitions stay where they were written.
  EXPECT_EQ(markdown_to_html("Text[^n].\n\n[^n]: The note.\n\nAfter.\n"),
            "<p>Text<sup class=\"footnote-reference\"><a href=\"#\">1</a></sup>.</p>\n"
            "<div class=\"footnote-definition\" id=\"n\"><sup class=\"footnote-definition-label\">1</sup>\n"
            "<p>The note.</p>\n</div>\n<p>After.</p>\n");

  EXPECT_EQ(markdown_to_html("[^b]: Bee.\n\nA[^a] B[^b]\n\n[^a]: Ay.\n"),
            "<div class=\"footnote-definition\" id=\"b\"><sup class=\"footnote-definition-label\">1</sup>\n"
            "<p>Bee.</p>\n</div>\n"
            "<p>A<sup class=\"footnote-reference\"><a href=\"#\">2</a></sup> "
            "B<sup class=\"footnote-reference\"><a href=\"#\">1</a></sup></p>\n"
            "<div class=\"footnote-definition\" id=\"a\"><sup class=\"footnote-definition-label\">2</sup>\n"
            "<p>Ay.</p>\n</div>\n");

  // A definition inside a block quote stays inside it; the label is attribute-escaped.
  EXPECT_EQ(markdown_to_html("x[^q&\"]\n\n> quoted\n>\n> [^q&\"]: inside\n\nout\n"),
            "<p>x<sup class=\"footnote-reference\"><a href=\"#\">1</a></sup></p>\n<blockquote>\n<p>quoted</p>\n"
            "<div class=\"footnote-definition\" id=\"q&amp;&quot;\"><sup class=\"footnote-definition-label\">1</sup>\n"
            "<p>inside</p>\n</div>\n</blockquote>\n<p>out</p>\n");

  // A definition inside a list item stays in that item.
  EXPECT_EQ(markdown_to_html("- one[^i]\n\n  [^i]: item note\n- two\n"),
            "<ul>\n<li>\n<p>one<sup class=\"footnote-reference\"><a href=\"#\">1</a></sup></p>\n"
            "<div class=\"footnote-definition\" id=\"i\"><sup class=\"footnote-definition-label\">1</sup>\n"
            "<p>item note</p>\n</div>\n</li>\n<li>\n<p>two</p>\n</li>\n</ul>\n");

  // A definition nothing refers to is kept too.
  EXPECT_EQ(markdown_to_html("Intro.\n\n[^u]: Unreferenced.\n\nEnd."),
            "<p>Intro.</p>\n<div class=\"footnote-definition\" id=\"u\"><sup class=\"footnote-definition-label\">1</sup>\n"
            "<p>Unreferenced.</p>\n</div>\n<p>End.</p>\n");

  // Text that only looks like a definition, in a block left open at the end, stays as it was.
  EXPECT_EQ(markdown_to_html("x\n\n```\ncode [^z]: not a note\n"),
            "<p>x</p>\n<pre><code>code [^z]: not a note\n</code></pre>\n");
  EXPECT_EQ(markdown_to_html("`[^c]: code`\n\n<!--\n[^d]: comment"), "<p><code>[^c]: code</code></p>\n");

  // A reference without a definition stays text.
  EXPECT_EQ(markdown_to_html("x[^none]"), "<p>x[^none]</p>\n");
}

TEST(MarkdownRender, UrlPassOverOrdinaryText) {
  const RenderCase cases[] = {
      {"say href=\"javascript:x\" now", "<p>say href=\"#\" now</p>\n"},
      {"say href=\"https://ok\" now", "<p>say href=\"https://ok\" now</p>\n"},
      {"`<img src=\"a.png\">`", "<p><code>&lt;img src=\"\"&gt;</code></p>\n"},
      {"    <a href=\"x\">\n", "<pre><code>&lt;a href=\"#\"&gt;\n</code></pre>\n"},
      {"```nosuchlanguage\nsrc=\"data:image/png,x\" src=\"bad\"\n```\n",
       "<pre><code class=\"language-nosuchlanguage\">src=\"data:image/png,x\" src=\"\"\n</code></pre>\n"},
      // An opening with no closing quote leaves the rest of the fragment unchanged.
      {"[l](other.md)\n\na href=\"x", "<p><a href=\"#\">l</a></p>\n<p>a href=\"x</p>\n"},
      // ...and one in text whose next quote lies beyond markup leaves that markup whole.
      {"a href=\"x\n\n[l](https://ok)", "<p>a href=\"x</p>\n<p><a href=\"https://ok\">l</a></p>\n"},
  };
  expect_renders(cases);
}

TEST(MarkdownRender, ExtensionsThatStayOff) {
  const RenderCase cases[] = {
      // Front matter is a thematic break and ordinary text.
      {"---\ntitle: x\n---\n\nBody\n", "<hr />\n<h2>title: x</h2>\n<p>Body</p>\n"},
      {"> [!NOTE]\n> Careful.\n", "<blockquote>\n<p>[!NOTE]\nCareful.</p>\n</blockquote>\n"},
      {"Math $x^2$ and $$y$$", "<p>Math $x^2$ and $$y$$</p>\n"},
      {"# Heading {#custom-id}\n", "<h1>Heading {#custom-id}</h1>\n"},
      // No autolink extension and no smart punctuation.
      {"www.example.com and https://bare.example \"quotes\" -- ...",
       "<p>www.example.com and https://bare.example \"quotes\" -- ...</p>\n"},
      {"Term\n: definition\n", "<p>Term\n: definition</p>\n"},
  };
  expect_renders(cases);
}

}  // namespace
