#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace tessaline::platform {

// What the desktop reports about its displays, unprocessed: every text is the content of a fixed-size UTF-16
// field as Windows filled it (the reader stops at the first NUL and at the field's capacity), every failed
// request is an absent value. The display enumeration turns this into its display list.

// Answer of the target-name request (DISPLAYCONFIG_TARGET_DEVICE_NAME) of one path.
struct RawTargetName {
  std::u16string friendly_name; // monitorFriendlyDeviceName, 64 units
  std::u16string device_path;   // monitorDevicePath, 128 units

  bool operator==(const RawTargetName&) const = default;
};

// One active path of the display configuration (QueryDisplayConfig with only active paths), in returned order.
struct RawDisplayPath {
  std::optional<std::u16string> source_name;  // viewGdiDeviceName of the source, 32 units; none: request failed
  std::optional<RawTargetName> target_name;   // none: request failed
  std::optional<std::u16string> adapter_path; // adapterDevicePath of the target's adapter, 128 units; none: failed
  std::uint32_t target_id = 0;

  bool operator==(const RawDisplayPath&) const = default;
};

// GetMonitorInfoW with MONITORINFOEXW.
struct RawMonitorInfo {
  std::int32_t left = 0; // rcMonitor
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  std::uint32_t flags = 0; // dwFlags; bit 0 is MONITORINFOF_PRIMARY
  std::u16string device;   // szDevice, the GDI device name, 32 units

  bool operator==(const RawMonitorInfo&) const = default;
};

// One answer of EnumDisplayDevicesW(GDI device name, i, EDD_GET_DEVICE_INTERFACE_NAME).
struct RawDisplayDevice {
  std::uint32_t state_flags = 0; // bit 0 is DISPLAY_DEVICE_ACTIVE
  std::u16string device_string;  // DeviceString, 128 units
  std::u16string device_id;      // DeviceID, 128 units

  bool operator==(const RawDisplayDevice&) const = default;
};

// GetDpiForMonitor with MDT_EFFECTIVE_DPI.
struct RawDpi {
  std::uint32_t x = 0;
  std::uint32_t y = 0;

  bool operator==(const RawDpi&) const = default;
};

// One monitor as EnumDisplayMonitors reported it.
struct RawMonitor {
  std::optional<RawMonitorInfo> info;    // none: GetMonitorInfoW failed
  std::vector<RawDisplayDevice> devices; // answers for i = 0, 1, ... up to the first failure
  std::optional<RawDpi> dpi;             // none: GetDpiForMonitor failed

  bool operator==(const RawMonitor&) const = default;
};

struct RawDisplaySnapshot {
  std::optional<std::vector<RawDisplayPath>> display_config; // none: the configuration query failed
  std::vector<RawMonitor> monitors;

  bool operator==(const RawDisplaySnapshot&) const = default;
};

inline constexpr std::uint32_t kMonitorInfoPrimary = 0x1;
inline constexpr std::uint32_t kDisplayDeviceActive = 0x1;

// Reads the desktop's displays. Each call reads afresh, so a display change shows on the next call.
class DisplaySource {
public:
  virtual ~DisplaySource() = default;
  virtual Result<RawDisplaySnapshot> read_displays() = 0;
};

// The display source of this machine.
std::unique_ptr<DisplaySource> make_display_source();

} // namespace tessaline::platform
