// The text a browser would show for a fragment of the highlighter's HTML: tags removed, the five
// entities it writes decoded.
#pragma once

#include <string>
#include <string_view>

namespace test_support {

inline std::string visible_text(std::string_view html) {
  std::string out;
  for (std::size_t i = 0; i < html.size();) {
    if (html[i] == '<') {
      i = html.find('>', i) + 1;
    } else if (html[i] == '&') {
      const std::size_t semi = html.find(';', i);
      const std::string_view entity = html.substr(i, semi - i + 1);
      out += entity == "&amp;" ? "&" : entity == "&lt;" ? "<" : entity == "&gt;" ? ">" : entity == "&quot;" ? "\"" : "'";
      i = semi + 1;
    } else {
      out += html[i++];
    }
  }
  return out;
}

}  // namespace test_support
