#include "wireless/discovery/wide_names.hpp"

#include <algorithm>
#include <cstdint>

#include "support/utf8.hpp"
#include "wireless/discovery/mdns_constants.hpp"

namespace tessaline::discovery {

namespace {

constexpr std::size_t max_wide_name_units = 256;
// As long as a name multicast DNS can carry: its wire form adds a length byte in front and the final zero.
constexpr std::size_t max_text_name_length = max_name_length - 2;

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
    // Folded as the multicast reader folds them, so both ways of hearing an iPad give one cache entry.
    std::string folded(label);
    for (char& c : folded)
      if (c >= 'A' && c <= 'Z')
        c = static_cast<char>(c - 'A' + 'a');
    name.labels.push_back(std::move(folded));
    if (dot == std::string_view::npos)
      break;
    rest.remove_prefix(dot + 1);
  }
  return name;
}

std::optional<std::u16string> name_to_wide(const DnsName& name) {
  const std::string text = dns_name_text(name);
  if (text.find('\0') != std::string::npos)
    return std::nullopt;
  return utf8_to_utf16(text);
}

} // namespace tessaline::discovery
