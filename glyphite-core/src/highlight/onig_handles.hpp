// Owning handles for Oniguruma's objects, so that none is freed by hand. Its header stays out
// of here (it clashes with POSIX regex.h): the types are declared and freed out of line.
#pragma once

#include <memory>

struct re_pattern_buffer;
struct re_registers;
struct OnigRegSetStruct;
struct OnigMatchParamStruct;

namespace glyphite::highlight {

struct RegexFree {
  void operator()(re_pattern_buffer* regex) const noexcept;
};
struct RegionFree {
  void operator()(re_registers* region) const noexcept;
};
// A set holds patterns it does not own: they are taken out before the set is freed.
struct RegSetFree {
  void operator()(OnigRegSetStruct* set) const noexcept;
};
struct MatchParamFree {
  void operator()(OnigMatchParamStruct* param) const noexcept;
};

using OwnedRegex = std::unique_ptr<re_pattern_buffer, RegexFree>;
using OwnedRegion = std::unique_ptr<re_registers, RegionFree>;
using OwnedRegSet = std::unique_ptr<OnigRegSetStruct, RegSetFree>;
using OwnedMatchParam = std::unique_ptr<OnigMatchParamStruct, MatchParamFree>;

}  // namespace glyphite::highlight
