// The last safety pass over written HTML: every href and src value is tested again.
#pragma once

#include <string>
#include <string_view>

namespace glyphite::markdown {

// Rewrites the value after each exact `href="` (to "#" unless it is a safe link) and each
// exact `src="` (to nothing unless it is a safe image), wherever the sequence stands. A value
// ends at the next double quote and never reaches across a "<" or ">": an opening whose
// value would is left as it is. An opening without a closing double quote leaves the rest of
// the text as it is.
std::string apply_url_pass(std::string_view html);

// The same pass over `html` in its own buffer: values only ever shrink but for an empty href
// value, which becomes "#"; where that cannot fit, the rest is passed through a copy.
void apply_url_pass_in_place(std::string& html);

}  // namespace glyphite::markdown
