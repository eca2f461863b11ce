#include "url_pass.hpp"

#include <glyphite/markdown.hpp>

#include "unicode_text.hpp"

namespace glyphite {
namespace {

bool has_safe_prefix(std::string_view url, std::initializer_list<std::string_view> prefixes) {
  // The longest prefix has 11 characters; lower-casing never shortens a character.
  const std::string lowered = markdown::lowercase_prefix(markdown::trim_white_space(url), 11);
  for (std::string_view prefix : prefixes) {
    if (lowered.starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace

bool is_safe_link_url(std::string_view url) {
  return has_safe_prefix(url, {"http:", "https:", "mailto:"});
}

bool is_safe_image_url(std::string_view url) {
  return has_safe_prefix(url, {"http:", "https:", "data:image/"});
}

namespace markdown {

std::string apply_url_pass(std::string_view html) {
  constexpr std::string_view href_opening = "href=\"";
  constexpr std::string_view src_opening = "src=\"";
  std::string out;
  out.reserve(html.size());

  std::size_t read = 0;
  // Each search result stays valid until the read position passes it, so every byte is
  // searched at most once per opening.
  std::size_t next_href = html.find(href_opening);
  std::size_t next_src = html.find(src_opening);
  while (true) {
    if (next_href != std::string_view::npos && next_href < read) next_href = html.find(href_opening, read);
    if (next_src != std::string_view::npos && next_src < read) next_src = html.find(src_opening, read);
    if (next_href == std::string_view::npos && next_src == std::string_view::npos) break;

    const bool is_href = next_src == std::string_view::npos || (next_href != std::string_view::npos && next_href <= next_src);
    const std::size_t opening_end = is_href ? next_href + href_opening.size() : next_src + src_opening.size();
    out.append(html.substr(read, opening_end - read));
    read = opening_end;

    const std::size_t quote = html.find('"', read);
    if (quote == std::string_view::npos) break;
    // The writer escapes "<" and ">" everywhere but in markup, so a value that would reach
    // one is an opening in text whose quote lies in or beyond a tag: taking it would delete
    // or keep part of that tag. Such an opening stays as it is and the search goes on.
    // Values of successive openings do not overlap, so this stays linear.
    const std::string_view value = html.substr(read, quote - read);
    if (value.find_first_of("<>") != std::string_view::npos) continue;
    if (is_href) {
      out.append(is_safe_link_url(value) ? value : std::string_view("#"));
    } else if (is_safe_image_url(value)) {
      out.append(value);
    }
    out.push_back('"');
    read = quote + 1;
  }
  out.append(html.substr(read));
  return out;
}

}  // namespace markdown
}  // namespace glyphite
