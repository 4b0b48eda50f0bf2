#include "platform/ui_language.hpp"

#include <array>
#include <cstdlib>
#include <string>
#include <string_view>

namespace tessaline::platform {
namespace {

constexpr std::uint16_t english_us = 0x0409;

struct LocaleId {
  std::string_view locale; // language and territory as in "zh_CN"; a bare language is the neutral id
  std::uint16_t id;
};

// The locales a user interface on this desktop can name, with the Windows ids that stand for the same choice.
constexpr std::array<LocaleId, 14> known_locales{{
    {"zh", 0x0004},
    {"zh_CN", 0x0804},
    {"zh_SG", 0x1004},
    {"zh_TW", 0x0404},
    {"zh_HK", 0x0C04},
    {"zh_MO", 0x1404},
    {"en", 0x0009},
    {"en_US", 0x0409},
    {"en_GB", 0x0809},
    {"de", 0x0007},
    {"fr", 0x000C},
    {"ja", 0x0011},
    {"ko", 0x0012},
    {"es", 0x000A},
}};

// "zh_CN.UTF-8@x" → "zh_CN"; the script forms name the neutral Chinese ids: "zh_Hans" is simplified Chinese
// (0x0004), "zh_Hant" traditional (Taiwan).
std::uint16_t id_of(std::string_view locale) {
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale == "zh_Hans" || locale.starts_with("zh_Hans_"))
    return 0x0004;
  if (locale == "zh_Hant" || locale.starts_with("zh_Hant_"))
    return 0x0404;
  for (const auto& known : known_locales) {
    if (known.locale == locale)
      return known.id;
  }
  const std::string_view language = locale.substr(0, locale.find('_'));
  for (const auto& known : known_locales) {
    if (known.locale == language)
      return known.id;
  }
  return english_us;
}

// The first set, non-empty variable of the order the C library looks them up in for messages. LANGUAGE holds a
// list of preferences; its first entry is the user's choice.
std::string ui_locale() {
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
      continue;
    std::string text(value);
    text = text.substr(0, text.find(':'));
    if (!text.empty())
      return text;
  }
  return {};
}

} // namespace

std::uint16_t user_default_ui_language() {
  const std::string locale = ui_locale();
  if (locale.empty() || locale == "C" || locale == "POSIX")
    return english_us;
  return id_of(locale);
}

} // namespace tessaline::platform
