#include "app/config/config_debug.hpp"

#include <fmt/format.h>

#include "app/config/text_forms.hpp"
#include "support/debug_text.hpp"
#include "support/quoted_text.hpp"

namespace tessaline::config {
namespace {

std::string render(bool value) { return value ? "true" : "false"; }
std::string render(std::int64_t value) { return fmt::format("{}", value); }
std::string render(std::uint64_t value) { return fmt::format("{}", value); }
std::string render(double value) { return float_text(value); }
std::string render(float value) { return float_text(value); }
std::string render(const std::string& value) { return quoted_debug(value); }
std::string render(PencilMapping value) { return debug_string(value); }
std::string render(MappingMode value) { return debug_string(value); }
std::string render(const RectConfig& value) { return debug_string(value); }
std::string render(const DisplayMappingProfile& value) { return debug_string(value); }

template <typename T> std::string render(const std::optional<T>& value) {
  return debug_optional(value, [](const T& present) { return render(present); });
}

std::string render(const std::set<std::string>& values) {
  std::string out = "{";
  for (const auto& value : values) {
    if (out.size() > 1)
      out += ", ";
    out += quoted_debug(value);
  }
  return out + "}";
}

template <typename V> std::string render(const std::map<std::string, V>& values) {
  std::string out = "{";
  for (const auto& [key, value] : values) {
    if (out.size() > 1)
      out += ", ";
    out += quoted_debug(key) + ": " + render(value);
  }
  return out + "}";
}

// A DebugRecord whose fields are rendered with the overloads above.
class RecordText {
public:
  explicit RecordText(std::string_view name) : record_(name) {}
  template <typename T> RecordText& field(std::string_view name, const T& value) {
    record_.field(name, render(value));
    return *this;
  }
  std::string finish() const { return record_.finish(); }

private:
  DebugRecord record_;
};

} // namespace

std::string debug_string(PencilMapping mapping) { return std::string(stored_name(mapping)); }

std::string debug_string(MappingMode mode) {
  switch (mode) {
  case MappingMode::full:
    return "Full";
  case MappingMode::match_aspect:
    return "MatchAspect";
  case MappingMode::custom:
    return "Custom";
  }
  return "Full";
}

std::string debug_string(PencilAction action) { return std::string(config_name(action)); }

std::string debug_string(const RectConfig& rect) {
  return RecordText("RectConfig")
      .field("x", rect.x)
      .field("y", rect.y)
      .field("width", rect.width)
      .field("height", rect.height)
      .finish();
}

std::string debug_string(const DisplayMappingProfile& profile) {
  return RecordText("DisplayMappingProfile")
      .field("lock_aspect", profile.lock_aspect)
      .field("mode", profile.mode)
      .field("display_region", profile.display_region)
      .field("ipad_region", profile.ipad_region)
      .finish();
}

std::string debug_string(const DisplayMappingProfileRaw& profile) {
  return RecordText("DisplayMappingProfileRaw")
      .field("lock_aspect", profile.lock_aspect)
      .field("mode", profile.mode)
      .field("display_region", profile.display_region)
      .field("ipad_region", profile.ipad_region)
      .finish();
}

std::string debug_string(const Config& c) {
  return RecordText("Config")
      .field("pencil_mapping", c.pencil_mapping)
      .field("finger_tap_enabled", c.finger_tap_enabled)
      .field("finger_tap_disable_revision", c.finger_tap_disable_revision)
      .field("finger_scroll_enabled", c.finger_scroll_enabled)
      .field("finger_natural_scrolling", c.finger_natural_scrolling)
      .field("gamma", c.gamma)
      .field("squeeze_action", c.squeeze_action)
      .field("double_tap_action", c.double_tap_action)
      .field("draw_clutch_enabled", c.draw_clutch_enabled)
      .field("draw_clutch_key", c.draw_clutch_key)
      .field("display_index", c.display_index)
      .field("target_display_id", c.target_display_id)
      .field("pencil_relative_pointer_speed", c.pencil_relative_pointer_speed)
      .field("finger_relative_pointer_speed", c.finger_relative_pointer_speed)
      .field("ipad_orientation", c.ipad_orientation)
      .field("lock_aspect", c.lock_aspect)
      .field("mapping_mode", c.mapping_mode)
      .field("preferred_device_id", c.preferred_device_id)
      .field("initial_setup_presented", c.initial_setup_presented)
      .field("pencil_test_completed", c.pencil_test_completed)
      .field("automatic_update_checks", c.automatic_update_checks)
      .field("last_update_check_unix_secs", c.last_update_check_unix_secs)
      .field("ipad_region", c.ipad_region)
      .field("display_region", c.display_region)
      .field("ambiguous_display_sources", c.ambiguous_display_sources)
      .field("display_profiles", c.display_profiles)
      .field("display_profile_aliases", c.display_profile_aliases)
      .field("observed_display_sources", c.observed_display_sources)
      .field("source_ownership_unverified", c.source_ownership_unverified)
      .field("pending_source_profile_edits", c.pending_source_profile_edits)
      .field("pending_source_preference", c.pending_source_preference)
      .finish();
}

} // namespace tessaline::config
