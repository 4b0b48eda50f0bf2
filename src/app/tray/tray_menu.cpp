/*
 * Works out what the tray menu contains, without touching the tray itself. compute_menu_visibility
 * and available_update_version read a status record, the label functions choose wording by
 * language, and menu_items puts a MenuState together into the full list. The tray loop calls
 * menu_items once and later reuses the smaller functions to edit single items, so a label comes
 * out the same either way. The functions keep no state, and the two text tables are constants.
 */
#include "app/tray/tray_menu.hpp"

#include <algorithm>
#include <variant>

namespace tessaline::tray {
namespace {

using records::UiLanguage;

constexpr TrayTexts english{
    .not_connected = "Not connected",
    .connect = "Connect to iPad",
    .disconnect = "Disconnect",
    .pair = "Pair iPad…",
    .reconnect = "Reconnect Last iPad",
    .pencil_mode = "Pencil Mode",
    .absolute = "Absolute",
    .relative = "Relative",
    .settings = "Settings…",
    .check_for_updates = "Check for Updates…",
    .update_available_before = "Version ",
    .update_available_after = " Available…",
    .about = "About Tessaline",
    .quit = "Quit Tessaline",
    .looking_for_ipads = "looking for iPads",
    .elevated_foreground = "Switch to a non-administrator window to use the pointer",
    .wired_suffix = " (USB-C)",
    .busy_suffix = " (Connected to another computer)",
    .trusted_suffix = " (Paired)",
};

constexpr TrayTexts chinese{
    .not_connected = "未连接",
    .connect = "连接 iPad",
    .disconnect = "断开连接",
    .pair = "配对 iPad…",
    .reconnect = "重新连接上次的 iPad",
    .pencil_mode = "Pencil 模式",
    .absolute = "绝对",
    .relative = "相对",
    .settings = "设置…",
    .check_for_updates = "检查更新…",
    .update_available_before = "版本 ",
    .update_available_after = " 可用…",
    .about = "关于 Tessaline",
    .quit = "退出 Tessaline",
    .looking_for_ipads = "正在搜索 iPad",
    .elevated_foreground = "请切换到普通权限窗口以使用指针",
    .wired_suffix = " (USB-C)",
    .busy_suffix = "（已连接到其他电脑）",
    .trusted_suffix = "（已配对）",
};

// Any other kind of connection state hides the Connect submenu, even when devices have been
// discovered.
bool may_offer_connect(records::ConnectionState::Kind kind) {
  using Kind = records::ConnectionState::Kind;
  return kind == Kind::Disconnected || kind == Kind::Discovering || kind == Kind::AwaitingSelection;
}

MenuItem plain(std::string_view id, std::string_view label, bool enabled = true, bool visible = true) {
  return MenuItem{std::string(id), MenuItemKind::Plain, std::string(label), false, enabled, visible, {}};
}

MenuItem check(std::string_view id, std::string_view label, bool checked) {
  return MenuItem{std::string(id), MenuItemKind::Check, std::string(label), checked, true, true, {}};
}

// Has an empty id, so it matches none of the named item ids.
MenuItem separator() { return MenuItem{{}, MenuItemKind::Separator, {}, false, true, true, {}}; }

} // namespace

// Starts with everything hidden and turns items on. Example: while Discovering, with no transport
// and nothing pending, a trusted iPad that is also the reconnect target gives Pair, Connect and
// Reconnect; if usb_probing is then set, only Pair remains.
MenuVisibility compute_menu_visibility(const records::StatusRecord& status) {
  MenuVisibility visibility;
  if (status.connection_state.kind == records::ConnectionState::Kind::Connected) {
    visibility.disconnect = status.transport.has_value();
    return visibility;
  }
  // Connected has already returned above, so a USB transport here belongs to a link that isn't up
  // yet.
  if (status.transport == records::TransportKind::Usb)
    return visibility;
  const bool busy = status.pending_device.has_value() || status.usb_probing;
  const auto& discovered = status.discovered_devices;
  bool known = false;
  // Reconnect needs the remembered device to be both in sight and trusted. The target is tested
  // first because the lambda dereferences it.
  if (!discovered.empty() && status.reconnect_target) {
    known = std::any_of(discovered.begin(), discovered.end(), [&](const records::DeviceEntry& device) {
      return device.id == *status.reconnect_target && device.trusted;
    });
  }
  visibility.pair = true;
  visibility.connect = may_offer_connect(status.connection_state.kind) && !busy && !discovered.empty();
  visibility.reconnect = !busy && known;
  return visibility;
}

// Both tables have static storage, so callers may keep the reference. A language other than
// Chinese gets the English texts.
const TrayTexts& tray_texts(UiLanguage language) { return language == UiLanguage::Chinese ? chinese : english; }

std::string tray_tooltip(std::string_view status_text) {
  std::string tooltip = "Tessaline — ";
  tooltip += status_text;
  return tooltip;
}

// The suffixes exclude one another: a device that is both busy and paired shows only the busy one,
// yet device_item_enabled still lets it be chosen.
std::string device_item_label(const records::TrayDeviceEntry& entry, UiLanguage language) {
  const auto& texts = tray_texts(language);
  std::string label = entry.label;
  if (entry.wired)
    label += texts.wired_suffix;
  else if (entry.busy)
    label += texts.busy_suffix;
  else if (entry.trusted)
    label += texts.trusted_suffix;
  return label;
}

bool device_item_enabled(const records::TrayDeviceEntry& entry) {
  return !(entry.busy && !entry.wired && !entry.trusted);
}

// In English, version 1.4.0 gives "Version 1.4.0 Available…"; the spaces around the number come
// from the two text parts.
std::string update_item_label(const std::optional<std::string>& version, UiLanguage language) {
  const auto& texts = tray_texts(language);
  if (!version)
    return std::string(texts.check_for_updates);
  std::string label(texts.update_available_before);
  label += *version;
  label += texts.update_available_after;
  return label;
}

std::optional<std::string> available_update_version(const records::StatusRecord& status) {
  // Two things can be missing: the state itself, when the record holds none, and an update within
  // it, when the variant holds some other alternative.
  if (!status.update_state)
    return std::nullopt;
  if (const auto* available = std::get_if<records::AvailableUpdateState>(&status.update_state->value))
    return available->update.version;
  return std::nullopt;
}

// The prefix keeps device ids apart from the fixed item ids; the loop puts the same prefix and id
// together to recognise a click.
MenuItem device_item(const records::TrayDeviceEntry& entry, UiLanguage language) {
  return plain(std::string(device_item_prefix) + entry.id, device_item_label(entry, language),
               device_item_enabled(entry));
}

std::vector<MenuItem> menu_items(const MenuState& state) {
  const auto& texts = tray_texts(state.language);
  const auto& shown = state.visibility;
  std::vector<MenuItem> items;
  // Made disabled, since it only informs. The explicit string_view gives both arms of the
  // conditional one type, and plain() copies the text.
  items.push_back(
      plain(status_item, state.status_text.empty() ? texts.not_connected : std::string_view(state.status_text), false));
  // Connection items are added even when hidden, because the loop later finds them by id to switch
  // their visibility.
  items.push_back(plain(disconnect_item, texts.disconnect, true, shown.disconnect));
  MenuItem submenu{
      std::string(connect_submenu), MenuItemKind::Submenu, std::string(texts.connect), false, true, shown.connect, {}};
  for (const auto& entry : state.devices)
    submenu.children.push_back(device_item(entry, state.language));
  items.push_back(std::move(submenu));
  items.push_back(plain(pair_item, texts.pair, true, shown.pair));
  items.push_back(plain(reconnect_item, texts.reconnect, true, shown.reconnect));
  items.push_back(separator());
  // Both marks come from this one flag, so exactly one of the two is checked.
  const bool absolute = state.pencil_mapping == config::PencilMapping::Absolute;
  items.push_back(
      MenuItem{std::string(pencil_submenu),
               MenuItemKind::Submenu,
               std::string(texts.pencil_mode),
               false,
               true,
               true,
               {check(absolute_item, texts.absolute, absolute), check(relative_item, texts.relative, !absolute)}});
  items.push_back(separator());
  items.push_back(plain(settings_item, texts.settings));
  // Left out entirely rather than hidden, so code that looks this item up must first know that it
  // was made.
  if (state.update_item)
    items.push_back(plain(check_updates_item, update_item_label(state.update_version, state.language)));
  items.push_back(plain(about_item, texts.about));
  items.push_back(separator());
  items.push_back(plain(quit_item, texts.quit));
  return items;
}

} // namespace tessaline::tray
