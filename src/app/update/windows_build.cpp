#include "app/update/windows_build.hpp"

#include "platform/windows_build.hpp"

namespace tessaline::update {

Result<std::uint32_t> parse_windows_build(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  const std::string_view shown = text;
  if (text.starts_with('+'))
    text.remove_prefix(1);
  if (text.empty())
    return fail("invalid Windows build number \"{}\"", shown);
  std::uint64_t value = 0;
  for (const char digit : text) {
    if (digit < '0' || digit > '9')
      return fail("invalid Windows build number \"{}\"", shown);
    value = value * 10 + static_cast<std::uint64_t>(digit - '0');
    if (value > UINT32_MAX)
      return fail("invalid Windows build number \"{}\"", shown);
  }
  return static_cast<std::uint32_t>(value);
}

Result<std::uint32_t> read_windows_build() {
  const std::string text = TRY(platform::windows_build_text());
  return parse_windows_build(text);
}

} // namespace tessaline::update
