#pragma once

#include <optional>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/config/config.hpp"
#include "app/config/display_profiles.hpp"
#include "injector/display_entry.hpp"
#include "support/result.hpp"

namespace tessaline::settings {

// What a page "set" change needs besides the key and the value. Finding the payload's display (by identifier in the
// window's list, present in a fresh enumeration, confirmed with confirm_display_key) is the caller's.
struct PageSettingContext {
  const injector::DisplayEntry* display = nullptr; // the display the caller found, or none
  std::span<const injector::DisplayEntry> displays;
  std::optional<config::SurfaceSize> surface;
  bool in_app_updates_available = false;
};

// `view` with the page's change of `key` to `value` applied. A value of the wrong type or outside the known texts,
// an unknown key, or a display-bound key without a display leaves it as it was. "login" is no configuration change.
config::Config with_page_setting(config::Config view, std::string_view key, const nlohmann::json& value,
                                 const PageSettingContext& context);

// Applies the change to a copy of `view` and, only when the copy differs from the view, merges it into config.toml
// against `stored` (save_settings_edit). Nothing when there was nothing to save; otherwise the new stored copy.
Result<std::optional<config::Config>> save_page_setting(const config::Config& stored, const config::Config& view,
                                                        std::string_view key, const nlohmann::json& value,
                                                        const PageSettingContext& context);

} // namespace tessaline::settings
