/*
 * Compares, splits and trims the text of display keys. The functions returning a string_view cut
 * it out of their argument without copying, so the result must not outlive the text passed in.
 * Splitting builds up in steps: target_prefix asks the injector for a length, and monitor_part and
 * is_source_key work on the prefix it yields.
 */
#include "app/config/display_key_text.hpp"

#include <array>

#include "injector/display_keys.hpp"

namespace tessaline::config {
namespace {

// Bytes outside A to Z pass unchanged, so multi-byte UTF-8 sequences stay intact and the locale
// plays no part.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Unicode White_Space characters beyond ASCII, as UTF-8.
constexpr std::array<std::string_view, 19> wide_spaces{
    "\u0085", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
    "\u2007", "\u2008", "\u2009", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"};

// Gives the byte length of one white-space character at the front, or 0 when there is none: 1 for
// a tab, 3 for U+3000. The range from '\t' to '\r' covers the five ASCII control characters that
// count as space.
std::size_t leading_space(std::string_view text) {
  if (text.empty())
    return 0;
  char c = text.front();
  if (c == ' ' || (c >= '\t' && c <= '\r'))
    return 1;
  for (auto space : wide_spaces) {
    if (text.starts_with(space))
      return space.size();
  }
  return 0;
}

// Compares whole sequences, so a wide space is removed with all its bytes and no partial character
// is left at the end.
std::size_t trailing_space(std::string_view text) {
  if (text.empty())
    return 0;
  char c = text.back();
  if (c == ' ' || (c >= '\t' && c <= '\r'))
    return 1;
  for (auto space : wide_spaces) {
    if (text.ends_with(space))
      return space.size();
  }
  return 0;
}

} // namespace

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = lower(c);
  return out;
}

bool same_key(std::string_view a, std::string_view b) {
  // Lowering works byte by byte and never changes the length, so keys of different size cannot
  // match.
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i]))
      return false;
  }
  return true;
}

std::optional<std::string_view> target_prefix(std::string_view key) {
  auto length = injector::display_key_target_prefix(key);
  if (!length)
    return std::nullopt;
  return key.substr(0, *length);
}

std::optional<std::string_view> monitor_part(std::string_view key) {
  auto prefix = target_prefix(key);
  if (!prefix)
    return std::nullopt;
  return injector::display_key_monitor(*prefix);
}

bool is_source_key(std::string_view key) {
  auto prefix = target_prefix(key);
  return prefix && key.substr(prefix->size()).starts_with("#source:");
}

std::string_view without_gdi_prefix(std::string_view key) {
  constexpr std::string_view gdi = "gdi-monitor:";
  if (key.starts_with(gdi))
    key.remove_prefix(gdi.size());
  return key;
}

// Scans all entries because the set is ordered by exact bytes: a lookup of `abc` would miss a
// stored `ABC`.
bool contains_key(const std::set<std::string>& keys, std::string_view key) {
  for (const auto& entry : keys) {
    if (same_key(entry, key))
      return true;
  }
  return false;
}

// Each round removes one character, until a length of 0 ends the loop. Text made up of white space
// is used up by the first loop, and the second then stops at once.
std::string_view trim_white_space(std::string_view text) {
  while (std::size_t n = leading_space(text))
    text.remove_prefix(n);
  while (std::size_t n = trailing_space(text))
    text.remove_suffix(n);
  return text;
}

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

} // namespace tessaline::config
