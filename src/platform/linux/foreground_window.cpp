#include "platform/foreground_window.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/linux/window_properties_file.hpp"

// The desktop here is the recording stand-in: the window in front is described by the JSON file that
// TESSALINE_FOREGROUND names (docs/foreground.md), read again at every question so a test can switch windows by
// rewriting it.
namespace tessaline::platform {
namespace {

std::optional<nlohmann::json> foreground_document() {
  const char* file = std::getenv("TESSALINE_FOREGROUND");
  if (file == nullptr || *file == '\0')
    return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto document = nlohmann::json::parse(text, nullptr, false);
  if (document.is_discarded() || !document.is_object())
    return std::nullopt;
  return document;
}

template <typename T> std::optional<T> member(const nlohmann::json& document, const char* name) {
  auto found = document.find(name);
  if (found == document.end() || found->is_null())
    return std::nullopt;
  if constexpr (std::is_same_v<T, std::string>) {
    if (!found->is_string())
      return std::nullopt;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!found->is_boolean())
      return std::nullopt;
  } else {
    if (!found->is_number_unsigned())
      return std::nullopt;
  }
  return found->get<T>();
}

} // namespace

std::optional<ForegroundWindow> foreground_window() {
  const auto document = foreground_document();
  if (!document)
    return std::nullopt;
  ForegroundWindow window;
  window.window = member<std::uint64_t>(*document, "window").value_or(0);
  if (window.window == 0)
    return std::nullopt;
  const auto pid = member<std::uint64_t>(*document, "pid").value_or(0);
  window.process_id = pid > UINT32_MAX ? 0 : static_cast<std::uint32_t>(pid);
  window.class_name = member<std::string>(*document, "class");
  window.title = member<std::string>(*document, "title");
  window.image_path = member<std::string>(*document, "image_path");
  if (auto properties = document->find("properties"); properties != document->end() && properties->is_array())
    for (const auto& property : *properties)
      if (property.is_string())
        window.properties.push_back(property.get<std::string>());
  // A live window of the described class and process shows the properties it set itself, as Windows would.
  if (window.class_name)
    for (auto& property : linux_os::published_window_properties(*window.class_name, window.process_id))
      if (std::ranges::find(window.properties, property) == window.properties.end())
        window.properties.push_back(std::move(property));
  if (auto elevated = member<bool>(*document, "elevated"))
    window.elevation = *elevated ? Elevation::Elevated : Elevation::NotElevated;
  return window;
}

// The stand-in desktop knows only the window in front.
std::optional<std::string> window_title(std::uint64_t window) {
  auto described = foreground_window();
  if (!described || described->window != window)
    return std::nullopt;
  return described->title;
}

Elevation current_process_elevation() { return ::geteuid() == 0 ? Elevation::Elevated : Elevation::NotElevated; }

} // namespace tessaline::platform
