#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tessaline::injector {

// One monitor of the desktop as the display enumeration lists it, in list order.
//
// The configuration's display-profile code speaks of a display's identifying text as its "name", of the
// "#source:" key as its "source" and of the confirmed flag as "name_unique"; here those are `key`, `alias_key`
// and `path_confirmed`, and `name` is the human-readable text shown to the user.
struct DisplayEntry {
  // Stable display key, unique within one list: usually a monitor device path, "#target:" and the target id,
  // then "#adapter:" and the lower-cased adapter path; "gdi-monitor:" and a device id for monitors known only
  // through the older display interface; the GDI device name when nothing better is known. A key that two
  // displays shared gets "@x,y" (and "#n" from the second repeat on).
  std::string key;
  // Human-readable name; never empty once listed ("Display i" as last resort, " (primary)" appended).
  std::string name;
  // The same display's key in the "#source:" form (the target prefix, "#source:", the GDI device name); only
  // present when the key rests on a confirmed path and an adapter path was known.
  std::optional<std::string> alias_key;
  // Monitor rectangle in physical desktop pixels (the whole monitor, not the work area).
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;  // at least 1
  std::int32_t height = 0; // at least 1
  // Effective DPI; 96 when unknown.
  std::uint32_t dpi_x = 96;
  std::uint32_t dpi_y = 96;
  // The key rests on a monitor device path that two Windows interfaces agree on, and was not made unique.
  bool path_confirmed = false;
  bool primary = false;

  bool operator==(const DisplayEntry&) const = default;
};

// The display code's own name for the same record.
using DisplayInfo = DisplayEntry;

} // namespace tessaline::injector
