#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tessaline::config {

// A rectangle in fractions of a surface: 0 is the left or top edge, 1 the right or bottom edge.
struct RectConfig {
  double x = 0.0;
  double y = 0.0;
  double width = 1.0;
  double height = 1.0;

  bool operator==(const RectConfig&) const = default;
};

// The whole surface; every region falls back to it.
inline constexpr RectConfig full_surface{};

enum class PencilMapping : std::uint8_t { Relative, Absolute };

// The enumerators carry their stored (snake case) names.
enum class MappingMode : std::uint8_t { full, match_aspect, custom };

struct DisplayMappingProfile {
  bool lock_aspect = false;
  MappingMode mode = MappingMode::full;
  RectConfig display_region;
  RectConfig ipad_region;

  bool operator==(const DisplayMappingProfile&) const = default;
};

// A profile as the file gives it: any part may be missing until it is completed by profile_from_raw.
struct DisplayMappingProfileRaw {
  std::optional<bool> lock_aspect;
  std::optional<MappingMode> mode;
  std::optional<RectConfig> display_region;
  std::optional<RectConfig> ipad_region;

  bool operator==(const DisplayMappingProfileRaw&) const = default;
};

enum class PencilAction : std::uint8_t {
  RightClick,
  MiddleClick,
  Undo,
  Redo,
  ToggleEraser,
  Pan,
  BrushLarger,
  BrushSmaller,
  ZoomIn,
  ZoomOut,
  Disabled,
};

inline constexpr std::size_t pencil_action_count = 11;

// Names as Config stores them (also their debug names), by value.
inline constexpr std::array<std::string_view, pencil_action_count> pencil_action_config_names{
    "RightClick",  "MiddleClick",  "Undo",   "Redo",    "ToggleEraser", "Pan",
    "BrushLarger", "BrushSmaller", "ZoomIn", "ZoomOut", "Disabled"};

// Names as the Pencil-shortcut records store them, by value.
inline constexpr std::array<std::string_view, pencil_action_count> pencil_action_shortcut_names{
    "rightClick",  "middleClick",  "undo",   "redo",    "toggleEraser", "pan",
    "brushLarger", "brushSmaller", "zoomIn", "zoomOut", "disabled"};

std::string_view config_name(PencilAction action);
std::string_view shortcut_name(PencilAction action);

// Stored names: "Relative"/"Absolute" and "full"/"match_aspect"/"custom".
std::string_view stored_name(PencilMapping mapping);
std::string_view stored_name(MappingMode mode);
// Exact, case-sensitive.
std::optional<MappingMode> mapping_mode_from_name(std::string_view name);

// Every user setting. The first 28 fields are stored in config.toml in this order; the last three
// live only in memory.
struct Config {
  PencilMapping pencil_mapping = PencilMapping::Absolute;
  bool finger_tap_enabled = false;
  std::int64_t finger_tap_disable_revision = 0;
  bool finger_scroll_enabled = false;
  bool finger_natural_scrolling = true;
  float gamma = 1.0F;
  std::string squeeze_action = "RightClick";
  std::string double_tap_action = "ToggleEraser";
  bool draw_clutch_enabled = true;
  std::string draw_clutch_key = "LeftShift";
  std::uint64_t display_index = 0;
  std::optional<std::string> target_display_id;
  double pencil_relative_pointer_speed = 1.0;
  double finger_relative_pointer_speed = 1.0;
  std::string ipad_orientation = "Landscape";
  bool lock_aspect = false;
  std::optional<MappingMode> mapping_mode;
  std::string preferred_device_id;
  bool initial_setup_presented = false;
  bool pencil_test_completed = false;
  bool automatic_update_checks = true;
  std::optional<std::uint64_t> last_update_check_unix_secs;
  RectConfig ipad_region;
  RectConfig display_region;
  std::set<std::string> ambiguous_display_sources;
  std::map<std::string, DisplayMappingProfile> display_profiles;
  std::map<std::string, std::string> display_profile_aliases;
  std::map<std::string, std::string> observed_display_sources;
  // Memory only.
  bool source_ownership_unverified = false;
  std::map<std::string, std::string> pending_source_profile_edits;
  std::optional<std::string> pending_source_preference;

  bool operator==(const Config&) const = default;
};

Config default_config();

} // namespace tessaline::config
