#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/records/device_entry.hpp"
#include "app/records/status_record.hpp"

namespace tessaline::records {

// The language of the receiver's own texts.
enum class UiLanguage : std::uint8_t { English, Chinese };

// Simplified Chinese for the language ids 0x0004 (Chinese), 0x0804 (PRC) and 0x1004 (Singapore); English for every
// other id, the Traditional Chinese ones included.
UiLanguage ui_language_from_id(std::uint16_t language_id);

// The one line that tells the user what the receiver is doing (tray menu, tooltip, status.json's `label`).
// Read under the caller's lock.
std::string status_line(const StatusRecord& record, UiLanguage language);

// The short name an iPad is shown by: model identifiers become marketing names, then shortened ("11-inch iPad Pro
// (M1)" → "iPad Pro M1", "iPad Air (5th generation)" → "iPad Air 5"); a user's own name stays as it is.
std::string device_display_label(std::string_view name);

// One entry of the tray's device list.
struct TrayDeviceEntry {
  std::string id;
  std::string label;
  bool trusted = false;
  bool busy = false;
  bool wired = false;
  bool operator==(const TrayDeviceEntry&) const = default;
};

// The discovered devices in list order, each id once (the first row wins), labelled.
std::vector<TrayDeviceEntry> tray_device_entries(const std::vector<DeviceEntry>& devices);

} // namespace tessaline::records
