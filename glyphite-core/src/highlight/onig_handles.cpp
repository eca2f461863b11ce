/*
 * Deleters for the owning Oniguruma handles; each calls the library's matching release function.
 */
#include "highlight/onig_handles.hpp"

#include <oniguruma.h>

namespace glyphite::highlight {

void RegexFree::operator()(re_pattern_buffer* regex) const noexcept { onig_free(regex); }

void RegionFree::operator()(re_registers* region) const noexcept { onig_region_free(region, 1); }

void RegSetFree::operator()(OnigRegSetStruct* set) const noexcept {
  // Each slot is emptied first so that freeing the set leaves its patterns, owned elsewhere,
  // intact.
  for (int i = onig_regset_number_of_regex(set); i-- > 0;) onig_regset_replace(set, i, nullptr);
  onig_regset_free(set);
}

void MatchParamFree::operator()(OnigMatchParamStruct* param) const noexcept { onig_free_match_param(param); }

}  // namespace glyphite::highlight
