// HTML escaping, shared by the Markdown writer, the highlighter and the host. Each context
// replaces its own set of bytes, each with a fixed text; one table per context says which
// and with what, so one small loop serves all of them. The loop copies the runs between the
// bytes it replaces whole, since most output is plain text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick {

class HtmlEscapes {
 public:
  // Room for the longest replacement any context needs ("&quot;", "%2F", "&#039;").
  static constexpr std::size_t max_replacement = 7;

  constexpr HtmlEscapes() = default;

  // A copy that also replaces `byte` by `replacement` (at most max_replacement bytes).
  constexpr HtmlEscapes with(unsigned char byte, std::string_view replacement) const {
    HtmlEscapes copy = *this;
    copy.set(byte, replacement);
    return copy;
  }

  constexpr void set(unsigned char byte, std::string_view replacement) {
    Entry& entry = entries_[byte];
    entry.size = static_cast<std::uint8_t>(replacement.size() < max_replacement ? replacement.size() : max_replacement);
    for (std::size_t i = 0; i < entry.size; ++i) entry.text[i] = replacement[i];
  }

  constexpr bool replaces(unsigned char byte) const { return entries_[byte].size != 0; }
  constexpr std::string_view replacement(unsigned char byte) const {
    return {entries_[byte].text, entries_[byte].size};
  }

 private:
  struct Entry {
    std::uint8_t size = 0;
    char text[max_replacement] = {};
  };
  std::array<Entry, 256> entries_{};
};

// Element content: "&", "<" and ">"; quotation marks stay as they are.
inline constexpr HtmlEscapes html_content_escapes =
    HtmlEscapes().with('&', "&amp;").with('<', "&lt;").with('>', "&gt;");

// Highlighted code: the content set and both quotation marks, the apostrophe as "&#39;".
inline constexpr HtmlEscapes html_code_escapes =
    html_content_escapes.with('"', "&quot;").with('\'', "&#39;");

// Plain-text documents: as highlighted code, but the apostrophe as "&#039;".
inline constexpr HtmlEscapes html_plain_text_escapes =
    html_content_escapes.with('"', "&quot;").with('\'', "&#039;");

// Attribute values the Markdown writer makes: both quotation marks (the apostrophe as
// "&#x27;") and "=" as "&#61;", so no value can end in something that reads as `src=` or
// `href=` to a later scan of the HTML. Each entity decodes to the same text.
inline constexpr HtmlEscapes html_attribute_escapes =
    html_content_escapes.with('"', "&quot;").with('\'', "&#x27;").with('=', "&#61;");

namespace detail {
constexpr HtmlEscapes make_destination_escapes() {
  constexpr std::string_view url_safe = "-_.+!*(),%#@?;:/$~";
  constexpr char hex[] = "0123456789ABCDEF";
  HtmlEscapes escapes;
  for (int c = 0; c < 256; ++c) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (alnum || url_safe.find(static_cast<char>(c)) != std::string_view::npos) continue;
    const char percent[3] = {'%', hex[c >> 4], hex[c & 0x0F]};
    escapes.set(static_cast<unsigned char>(c), std::string_view(percent, 3));
  }
  // "&", "=" and the apostrophe are entities rather than percent escapes: the browser reads
  // them back as the same characters, so queries keep working.
  escapes.set('&', "&amp;");
  escapes.set('=', "&#61;");
  escapes.set('\'', "&#x27;");
  return escapes;
}
}  // namespace detail

// Link targets and image sources: percent-encoded outside the URL-safe characters, so a
// written value never holds a quotation mark, "<", ">" or an "=".
inline constexpr HtmlEscapes html_destination_escapes = detail::make_destination_escapes();

// Appends `text` with every byte that `escapes` replaces written as its replacement.
inline void append_html_escaped(std::string& out, std::string_view text, const HtmlEscapes& escapes) {
  const char* const data = text.data();
  const std::size_t size = text.size();
  std::size_t run = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const auto byte = static_cast<unsigned char>(data[i]);
    if (!escapes.replaces(byte)) [[likely]] continue;
    out.append(data + run, i - run);
    out.append(escapes.replacement(byte));
    run = i + 1;
  }
  out.append(data + run, size - run);
}

inline std::string html_escaped(std::string_view text, const HtmlEscapes& escapes) {
  std::string out;
  out.reserve(text.size());
  append_html_escaped(out, text, escapes);
  return out;
}

}  // namespace tarnwick
