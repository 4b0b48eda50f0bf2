#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/config/config.hpp"
#include "app/records/status_line.hpp"
#include "app/records/status_record.hpp"
#include "platform/tray_host.hpp"

namespace tessaline::tray {

// Which of the connection items the menu shows under the status line.
struct MenuVisibility {
  bool connect = false; // the Connect to iPad submenu
  bool disconnect = false;
  bool pair = false;
  bool reconnect = false;
  bool operator==(const MenuVisibility&) const = default;
};

// The connection items that fit the record: only Disconnect while connected (and only when the record names the
// transport), none while the cable's connection is being set up, otherwise Pair iPad… with Connect to iPad and
// Reconnect Last iPad when nothing else is under way.
MenuVisibility compute_menu_visibility(const records::StatusRecord& status);

// Every fixed text of the tray in one language.
struct TrayTexts {
  std::string_view not_connected;
  std::string_view connect;
  std::string_view disconnect;
  std::string_view pair;
  std::string_view reconnect;
  std::string_view pencil_mode;
  std::string_view absolute;
  std::string_view relative;
  std::string_view settings;
  std::string_view check_for_updates;
  std::string_view update_available_before; // "Version " + version + …
  std::string_view update_available_after;  // … + " Available…"
  std::string_view about;
  std::string_view quit;
  std::string_view looking_for_ipads;
  std::string_view elevated_foreground;
  std::string_view wired_suffix;
  std::string_view busy_suffix;
  std::string_view trusted_suffix;
};

const TrayTexts& tray_texts(records::UiLanguage language);

// "Tessaline — " followed by the status text.
std::string tray_tooltip(std::string_view status_text);

// The device's label with the suffix of the first rule that holds: on the cable, connected to another computer,
// paired.
std::string device_item_label(const records::TrayDeviceEntry& entry, records::UiLanguage language);

// An iPad that another computer holds can't be chosen, unless the cable or the pairing gives this PC a way in.
bool device_item_enabled(const records::TrayDeviceEntry& entry);

// The update item's label for the version on offer, or for none.
std::string update_item_label(const std::optional<std::string>& version, records::UiLanguage language);

// The version the record offers, when its last check found one.
std::optional<std::string> available_update_version(const records::StatusRecord& status);

// Menu item ids, as a click names them.
inline constexpr std::string_view status_item = "status";
inline constexpr std::string_view connect_submenu = "connect";
inline constexpr std::string_view disconnect_item = "disconnect";
inline constexpr std::string_view pair_item = "pair";
inline constexpr std::string_view reconnect_item = "reconnect";
inline constexpr std::string_view pencil_submenu = "pencil";
inline constexpr std::string_view absolute_item = "pencil-absolute";
inline constexpr std::string_view relative_item = "pencil-relative";
inline constexpr std::string_view settings_item = "settings";
inline constexpr std::string_view check_updates_item = "check-updates";
inline constexpr std::string_view about_item = "about";
inline constexpr std::string_view quit_item = "quit";
inline constexpr std::string_view device_item_prefix = "device:"; // followed by the device's id

using MenuItemKind = platform::TrayItemKind;
using MenuItem = platform::TrayMenuItem;

// What the menu shows at one moment.
struct MenuState {
  records::UiLanguage language = records::UiLanguage::English;
  std::string status_text; // empty: the "not connected" text
  MenuVisibility visibility;
  std::vector<records::TrayDeviceEntry> devices;
  config::PencilMapping pencil_mapping = config::PencilMapping::Absolute;
  bool update_item = true; // false when in-app updates are unavailable
  std::optional<std::string> update_version;
};

// The menu top to bottom: the status line, the connection items (Disconnect, Connect to iPad, Pair iPad…,
// Reconnect Last iPad; those the visibility leaves out are kept hidden), a separator, Pencil Mode, a separator,
// Settings…, Check for Updates… (when present), About, a separator, Quit.
std::vector<MenuItem> menu_items(const MenuState& state);

// The Connect to iPad submenu's item for one device.
MenuItem device_item(const records::TrayDeviceEntry& entry, records::UiLanguage language);

} // namespace tessaline::tray
