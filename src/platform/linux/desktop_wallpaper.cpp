#include "platform/desktop_wallpaper.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>

#include <nlohmann/json.hpp>

namespace tessaline::platform {
namespace {

nlohmann::json read_description() {
  const char* file = std::getenv("TESSALINE_WALLPAPER");
  if (file == nullptr || *file == '\0')
    return nullptr;
  std::ifstream in(file, std::ios::binary);
  if (!in)
    return nullptr;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto description = nlohmann::json::parse(text, nullptr, false);
  return description.is_object() ? description : nlohmann::json(nullptr);
}

std::optional<std::string> text_or_failure(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string())
    return std::nullopt;
  return found->get<std::string>();
}

std::optional<std::int32_t> int32_field(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number_integer())
    return std::nullopt;
  const auto value = found->get<std::int64_t>();
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(value);
}

class DescribedWallpaper final : public DesktopWallpaper {
public:
  explicit DescribedWallpaper(nlohmann::json description) : description_(std::move(description)) {
    if (auto found = description_.find("monitors"); found != description_.end() && found->is_array())
      monitors_ = *found;
  }

  std::optional<std::uint32_t> monitor_count() override { return static_cast<std::uint32_t>(monitors_.size()); }

  std::optional<std::string> monitor_id(std::uint32_t index) override {
    if (index >= monitors_.size() || !monitors_[index].is_object())
      return std::nullopt;
    return text_or_failure(monitors_[index], "id");
  }

  std::optional<WallpaperMonitorRect> monitor_rect(const std::string& id) override {
    const auto* monitor = find(id);
    if (monitor == nullptr)
      return std::nullopt;
    const auto x = int32_field(*monitor, "x"), y = int32_field(*monitor, "y");
    const auto width = int32_field(*monitor, "width"), height = int32_field(*monitor, "height");
    if (!x || !y || !width || !height)
      return std::nullopt;
    return WallpaperMonitorRect{*x, *y, *width, *height};
  }

  std::optional<std::string> wallpaper(const std::optional<std::string>& id) override {
    if (!id)
      return text_or_failure(description_, "common");
    const auto* monitor = find(*id);
    return monitor == nullptr ? std::nullopt : text_or_failure(*monitor, "wallpaper");
  }

private:
  const nlohmann::json* find(const std::string& id) const {
    for (const auto& monitor : monitors_)
      if (monitor.is_object() && text_or_failure(monitor, "id") == id)
        return &monitor;
    return nullptr;
  }

  nlohmann::json description_;
  nlohmann::json monitors_ = nlohmann::json::array();
};

} // namespace

std::unique_ptr<DesktopWallpaper> open_desktop_wallpaper() {
  auto description = read_description();
  if (description.is_null())
    return nullptr;
  return std::make_unique<DescribedWallpaper>(std::move(description));
}

std::optional<std::string> system_wallpaper_path() {
  const auto description = read_description();
  if (description.is_null())
    return std::nullopt;
  return text_or_failure(description, "system");
}

} // namespace tessaline::platform
