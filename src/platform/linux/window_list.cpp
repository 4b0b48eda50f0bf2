/*
 * Reads a window list from the JSON file named by TESSALINE_WINDOWS and shows each entry to the
 * visitor. No variable or no readable file counts as a desktop without windows, while malformed
 * content is a failure. Entries are checked one at a time, so the visitor may have seen some
 * before false is returned.
 */
#include "platform/window_list.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

namespace tessaline::platform {

bool enumerate_windows(const std::function<bool(const ListedWindow&)>& visit) {
  const char* file = std::getenv("TESSALINE_WINDOWS");
  if (file == nullptr || *file == '\0')
    return true;
  std::ifstream in(file, std::ios::binary);
  if (!in)
    return true;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto list = nlohmann::json::parse(text, nullptr, false);
  // Text that does not parse gives a discarded value, which is no array either.
  if (!list.is_array())
    return false;
  for (const auto& entry : list) {
    // A description the desktop could not have given ends the enumeration as a failing EnumWindows would.
    if (!entry.is_object() || !entry.value("window", nlohmann::json()).is_number_unsigned() ||
        !entry.value("pid", nlohmann::json()).is_number_unsigned() ||
        !entry.value("visible", nlohmann::json()).is_boolean() ||
        !entry.value("owner", nlohmann::json()).is_number_unsigned())
      return false;
    const auto pid = entry["pid"].get<std::uint64_t>();
    // Checked before the narrowing below, which would turn 4294967296 into 0.
    if (pid > UINT32_MAX)
      return false;
    const ListedWindow window{entry["window"].get<std::uint64_t>(), static_cast<std::uint32_t>(pid),
                              entry["visible"].get<bool>(), entry["owner"].get<std::uint64_t>()};
    // A visitor that has seen enough stops the listing; that is still a success.
    if (!visit(window))
      return true;
  }
  return true;
}

} // namespace tessaline::platform
