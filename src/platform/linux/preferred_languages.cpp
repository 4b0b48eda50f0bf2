#include "platform/preferred_languages.hpp"

#include <cstdlib>
#include <string_view>

namespace tessaline::platform {
namespace {

// "de_DE.UTF-8@euro" → "de-DE"; the C library's own locales name no language.
std::string language_tag(std::string_view locale) {
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale.empty() || locale == "C" || locale == "POSIX")
    return {};
  std::string tag(locale);
  for (char& c : tag) {
    if (c == '_')
      c = '-';
  }
  return tag;
}

} // namespace

// LANGUAGE stands for the runtime's list: the user's languages in order, separated by colons.
Result<std::vector<std::string>> runtime_user_languages() {
  std::vector<std::string> tags;
  const char* value = std::getenv("LANGUAGE");
  if (value == nullptr)
    return tags;
  std::string_view rest(value);
  while (!rest.empty()) {
    const auto end = rest.find(':');
    if (auto tag = language_tag(rest.substr(0, end)); !tag.empty())
      tags.push_back(std::move(tag));
    if (end == std::string_view::npos)
      break;
    rest.remove_prefix(end + 1);
  }
  return tags;
}

// The locale the C library takes messages from stands for the interface language list: one language.
Result<std::vector<std::string>> preferred_interface_languages() {
  std::vector<std::string> tags;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
      continue;
    if (auto tag = language_tag(value); !tag.empty())
      tags.push_back(std::move(tag));
    break;
  }
  return tags;
}

} // namespace tessaline::platform
