#include "wireless/discovery/wide_names.hpp"

#include <algorithm>
#include <cstdint>

#include "support/utf8.hpp"
#include "wireless/discovery/mdns_constants.hpp"

namespace tessaline::discovery {

namespace {

constexpr std::size_t max_wide_name_units = 256;
constexpr std::size_t max_text_name_length = 254;

bool is_high_surrogate(char16_t unit) { return unit >= 0xd800 && unit <= 0xdbff; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xdc00 && unit <= 0xdfff; }

std::optional<std::string> utf16_to_utf8(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (is_low_surrogate(unit))
      return std::nullopt;
    if (!is_high_surrogate(unit)) {
      append_utf8(out, unit);
      continue;
    }
    if (i + 1 >= text.size() || !is_low_surrogate(text[i + 1]))
      return std::nullopt;
    const std::uint32_t code = 0x10000 + ((std::uint32_t{unit} - 0xd800) << 10) + (std::uint32_t{text[i + 1]} - 0xdc00);
    append_utf8(out, code);
    ++i;
  }
  return out;
}

// The caller has checked that `text` is well-formed UTF-8.
std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
    std::uint32_t code = length == 1 ? lead : length == 2 ? lead & 0x1fu : length == 3 ? lead & 0x0fu : lead & 0x07u;
    for (std::size_t k = 1; k < length; ++k)
      code = (code << 6) | (static_cast<std::uint8_t>(text[i + k]) & 0x3fu);
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xd800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xdc00 + (code & 0x3ff)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    i += length;
  }
  return out;
}

} // namespace

std::optional<DnsName> name_from_wide(std::span<const char16_t> text) {
  const auto searched = text.first(std::min(text.size(), max_wide_name_units));
  const auto nul = std::find(searched.begin(), searched.end(), u'\0');
  if (nul == searched.end())
    return std::nullopt;
  const auto utf8 =
      utf16_to_utf8(std::u16string_view(searched.data(), static_cast<std::size_t>(nul - searched.begin())));
  if (!utf8 || utf8->size() > max_text_name_length)
    return std::nullopt;
  std::string_view rest = *utf8;
  while (!rest.empty() && rest.back() == '.')
    rest.remove_suffix(1);
  if (rest.empty())
    return std::nullopt; // splitting an empty text gives one empty label
  DnsName name;
  while (!rest.empty()) {
    const auto dot = rest.find('.');
    const auto label = rest.substr(0, dot);
    if (label.empty() || label.size() > max_label_length)
      return std::nullopt;
    name.labels.emplace_back(label);
    if (dot == std::string_view::npos)
      break;
    rest.remove_prefix(dot + 1);
  }
  return name;
}

std::optional<std::u16string> name_to_wide(const DnsName& name) {
  const std::string text = dns_name_text(name);
  if (!is_valid_utf8(text) || text.find('\0') != std::string::npos)
    return std::nullopt;
  return utf8_to_utf16(text);
}

} // namespace tessaline::discovery
