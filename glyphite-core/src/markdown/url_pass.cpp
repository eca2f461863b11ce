#include "url_pass.hpp"

#include <glyphite/markdown.hpp>

#include <cstring>
#include <optional>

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

namespace {

constexpr std::string_view href_opening = "href=\"";
constexpr std::string_view src_opening = "src=\"";

// The next opening at or after `read` and the next quotation mark after it. Each search result
// stays valid until the read position passes it, so every byte is searched at most once per
// opening.
class OpeningFinder {
 public:
  explicit OpeningFinder(std::string_view html)
      : html_(html), next_href_(html.find(href_opening)), next_src_(html.find(src_opening)) {}

  struct Found {
    bool is_href;
    std::size_t opening_end;
  };

  std::optional<Found> next(std::size_t read) {
    if (next_href_ != std::string_view::npos && next_href_ < read) next_href_ = html_.find(href_opening, read);
    if (next_src_ != std::string_view::npos && next_src_ < read) next_src_ = html_.find(src_opening, read);
    if (next_href_ == std::string_view::npos && next_src_ == std::string_view::npos) return std::nullopt;
    const bool is_href =
        next_src_ == std::string_view::npos || (next_href_ != std::string_view::npos && next_href_ <= next_src_);
    return Found{is_href, is_href ? next_href_ + href_opening.size() : next_src_ + src_opening.size()};
  }

 private:
  std::string_view html_;
  std::size_t next_href_;
  std::size_t next_src_;
};

// What the value between `read` and `quote` becomes, or nothing when the opening stays as it
// is: the writer escapes "<" and ">" everywhere but in markup, so a value that would reach one
// is an opening in text whose quote lies in or beyond a tag, and taking it would delete or keep
// part of that tag. Values of successive openings do not overlap, so this stays linear.
std::optional<std::string_view> rewritten_value(std::string_view html, bool is_href, std::size_t read,
                                                std::size_t quote) {
  const std::string_view value = html.substr(read, quote - read);
  if (value.find_first_of("<>") != std::string_view::npos) return std::nullopt;
  if (is_href) return is_safe_link_url(value) ? value : std::string_view("#");
  return is_safe_image_url(value) ? value : std::string_view();
}

}  // namespace

std::string apply_url_pass(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  OpeningFinder finder(html);
  std::size_t read = 0;
  while (const auto found = finder.next(read)) {
    out.append(html.substr(read, found->opening_end - read));
    read = found->opening_end;
    const std::size_t quote = html.find('"', read);
    if (quote == std::string_view::npos) break;
    const auto value = rewritten_value(html, found->is_href, read, quote);
    if (!value) continue;
    out.append(*value);
    out.push_back('"');
    read = quote + 1;
  }
  out.append(html.substr(read));
  return out;
}

void apply_url_pass_in_place(std::string& html) {
  // Bytes before `write` are output; bytes from `read` on are input not yet looked at, never
  // written over, since `write` never passes `read`.
  char* const data = html.data();
  const std::string_view input(data, html.size());
  OpeningFinder finder(input);
  std::size_t read = 0;
  std::size_t write = 0;
  auto keep = [&](std::size_t end) {
    if (write != read) std::memmove(data + write, data + read, end - read);
    write += end - read;
    read = end;
  };
  while (const auto found = finder.next(read)) {
    keep(found->opening_end);
    const std::size_t quote = input.find('"', read);
    if (quote == std::string_view::npos) break;
    const auto value = rewritten_value(input, found->is_href, read, quote);
    if (!value) continue;
    if (value->data() == data + read) {
      keep(quote + 1);  // the value stays
      continue;
    }
    if (write + value->size() > quote) {
      // Only "#" for an empty value grows the text, and here no earlier value has left room
      // for it. The pass from this opening on is the same as a fresh pass from it.
      const std::size_t opening_start = write - (found->is_href ? href_opening.size() : src_opening.size());
      std::string rest = apply_url_pass(input.substr(read - (write - opening_start)));
      html.resize(opening_start);
      html.append(rest);
      return;
    }
    if (!value->empty()) std::memcpy(data + write, value->data(), value->size());
    write += value->size();
    data[write++] = '"';
    read = quote + 1;
  }
  keep(input.size());
  html.resize(write);
}

}  // namespace markdown
}  // namespace glyphite
