// get_opened_files, clear_opened_files and debug_dump_state.
#include <algorithm>
#include <array>
#include <utility>

#include "app_state.hpp"
#include "state_commands.hpp"
#include <tarnwick/utf8.hpp>

namespace tarnwick {

namespace {

// All three commands use this prefix when the state is missing or the opened-files lock fails,
// debug_dump_state included.
constexpr std::string_view kLockOpenedFiles = "Failed to lock opened files: ";
constexpr std::string_view kNoState = "the application state is not registered";

std::unexpected<std::string> failure(std::string_view prefix, std::string_view cause) {
  return std::unexpected(std::string(prefix) + std::string(cause));
}

// Every "file://" removed, matches searched in the original text from left to right.
std::string without_file_scheme(std::string_view entry) {
  constexpr std::string_view scheme = "file://";
  std::string out;
  out.reserve(entry.size());
  std::size_t from = 0;
  for (std::size_t at; (at = entry.find(scheme, from)) != std::string_view::npos; from = at + scheme.size())
    out.append(entry.substr(from, at - from));
  out.append(entry.substr(from));
  return out;
}

// Inclusive bounds; each table below must stay sorted by `first` with no overlaps, or the binary
// search in `in` misses ranges.
struct Range {
  char32_t first;
  char32_t last;
};

// Characters that do not print: controls, formats, separators other than the space, private
// use, noncharacters and the unassigned planes.
constexpr std::array kUnprintable = std::to_array<Range>({
    {0x0000, 0x001F},   {0x007F, 0x00A0},   {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},
    {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x1680, 0x1680},
    {0x180E, 0x180E},   {0x2000, 0x200F},   {0x2028, 0x202F},   {0x205F, 0x2064},   {0x2066, 0x206F},
    {0x3000, 0x3000},   {0xD800, 0xF8FF},   {0xFDD0, 0xFDEF},   {0xFEFF, 0xFEFF},   {0xFFF0, 0xFFFB},
    {0xFFFE, 0xFFFF},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0x40000, 0xDFFFF}, {0xE0000, 0xE00FF}, {0xE01F0, 0x10FFFF},
});

// Combining marks (the grapheme extenders) of the widely used blocks.
constexpr std::array kCombining = std::to_array<Range>({
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
    {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670},
    {0x06D6, 0x06DC}, {0x06DF, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0711, 0x0711},
    {0x0730, 0x074A}, {0x07A6, 0x07B0}, {0x07EB, 0x07F3}, {0x0816, 0x082D}, {0x0859, 0x085B},
    {0x0898, 0x089F}, {0x08CA, 0x08E1}, {0x08E3, 0x0902}, {0x093A, 0x093A}, {0x093C, 0x093C},
    {0x0941, 0x0948}, {0x094D, 0x094D}, {0x0951, 0x0957}, {0x0962, 0x0963}, {0x0981, 0x0981},
    {0x09BC, 0x09BC}, {0x09BE, 0x09BE}, {0x09C1, 0x09C4}, {0x09CD, 0x09CD}, {0x09D7, 0x09D7},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x0EB1, 0x0EB1}, {0x0EB4, 0x0EBC},
    {0x0EC8, 0x0ECE}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200C, 0x200C}, {0x20D0, 0x20FF},
    {0x302A, 0x302F}, {0x3099, 0x309A}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
    {0xE0020, 0xE007F}, {0xE0100, 0xE01EF},
});

// upper_bound finds the first range starting above c, so only the range before it can contain c.
// For 0x41, that is {0x0000, 0x001F}, whose end is below 0x41, so the result is false.
bool in(const auto& ranges, char32_t c) {
  auto it = std::upper_bound(ranges.begin(), ranges.end(), c, [](char32_t v, const Range& r) { return v < r.first; });
  return it != ranges.begin() && c <= std::prev(it)->last;
}

// Decodes the code point at `i` of valid UTF-8 and moves `i` past it.
char32_t decode_at(std::string_view s, std::size_t& i) {
  // Valid UTF-8 is a precondition; dump_quote ensures it by running utf8_lossy first.
  const DecodedCodePoint decoded = decode_utf8(s, i);
  i += decoded.length;
  return decoded.code_point;
}

void append_quoted(std::string& out, std::string_view text) { out += dump_quote(text); }

}  // namespace

std::string dump_quote(std::string_view raw) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::string text = utf8_lossy(raw);
  std::string out = "\"";
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    const char32_t c = decode_at(text, i);
    switch (c) {
      case U'\\': out += "\\\\"; continue;
      case U'"': out += "\\\""; continue;
      case U'\t': out += "\\t"; continue;
      case U'\r': out += "\\r"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\0': out += "\\0"; continue;
      default: break;
    }
    if (in(kUnprintable, c) || in(kCombining, c)) {
      out += "\\u{";
      std::string digits;
      for (char32_t v = c; v != 0 || digits.empty(); v >>= 4) digits.insert(digits.begin(), kHex[v & 0xF]);
      out += digits;
      out += '}';
    } else {
      // Printable code points are copied as their original bytes, from start up to the advanced i.
      out.append(text, start, i - start);
    }
  }
  out += '"';
  return out;
}

std::expected<std::vector<std::string>, std::string> get_opened_files(const platform::AppHandle& app) {
  const auto state = app.try_state<AppState>();
  if (!state) return failure(kLockOpenedFiles, kNoState);
  auto files = state->opened_files->lock();
  if (!files) return failure(kLockOpenedFiles, files.error());
  std::vector<std::string> out;
  out.reserve((*files)->size());
  for (const auto& entry : **files) out.push_back(without_file_scheme(entry));
  return out;
}

std::expected<void, std::string> clear_opened_files(const platform::AppHandle& app) {
  const auto state = app.try_state<AppState>();
  if (!state) return failure(kLockOpenedFiles, kNoState);
  auto files = state->opened_files->lock();
  if (!files) return failure(kLockOpenedFiles, files.error());
  (*files)->clear();
  return {};
}

std::expected<std::string, std::string> debug_dump_state(const platform::AppHandle& app) {
  const auto state = app.try_state<AppState>();
  if (!state) return failure(kLockOpenedFiles, kNoState);
  // Taken in this order, released in the opposite one (the locals' destruction order).
  auto files = state->opened_files->lock();
  if (!files) return failure(kLockOpenedFiles, files.error());
  auto windows = state->open_windows->lock();
  // A failed later lock returns with the earlier guards still held until the locals are destroyed
  // on return.
  if (!windows) return failure("Failed to lock open windows: ", windows.error());
  auto setup = state->setup_complete->lock();
  if (!setup) return failure("Failed to lock setup_complete: ", setup.error());

  std::string out = "AppState Debug:\n- setup_complete: ";
  // The flag is read under its own lock, taken last.
  out += **setup ? "true" : "false";
  out += "\n- opened_files: [";
  bool first = true;
  for (const auto& entry : **files) {
    // exchange returns the old value, so the separator is skipped only before the first entry.
    if (!std::exchange(first, false)) out += ", ";
    append_quoted(out, entry);
  }
  out += "]\n- open_windows: {";
  first = true;
  // Pairs are written as path: label in the map's own iteration order.
  for (const auto& [path, label] : **windows) {
    if (!std::exchange(first, false)) out += ", ";
    append_quoted(out, path);
    out += ": ";
    append_quoted(out, label);
  }
  out += "}";
  return out;
}

}  // namespace tarnwick
