#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/window_messages.hpp"
#include "support/result.hpp"

namespace tessaline::platform {

enum class TrayItemKind { Plain, Check, Submenu, Separator };

// One item of the icon's menu. A hidden item is kept in the tree but not shown; a submenu holds its own items.
struct TrayMenuItem {
  std::string id; // what a click names; empty for a separator
  TrayItemKind kind = TrayItemKind::Plain;
  std::string text;
  bool checked = false;
  bool enabled = true;
  bool visible = true;
  std::vector<TrayMenuItem> children;
  bool operator==(const TrayMenuItem&) const = default;
};

struct TrayView {
  std::string tooltip;
  std::vector<TrayMenuItem> menu;
  bool operator==(const TrayView&) const = default;
};

// The item with this id anywhere in the tree, or null.
const TrayMenuItem* find_tray_item(const std::vector<TrayMenuItem>& menu, std::string_view id);
TrayMenuItem* find_tray_item(std::vector<TrayMenuItem>& menu, std::string_view id);

// The icon's picture: 8-bit RGBA pixels, 4 bytes a pixel, rows top to bottom.
struct TrayIconImage {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct TrayIdle {}; // the wait's time limit passed
// A shown, enabled plain or check item was chosen; a check item has already toggled its own mark.
struct TrayClick {
  std::string id;
};
struct TrayIconClick {};   // the left mouse button was released on the icon
struct TrayQuitRequest {}; // the thread's quit message: the session or the user asked the process to end
using TrayEvent = std::variant<TrayIdle, TrayClick, TrayQuitRequest, WindowMessage, TrayIconClick>;

// The notification-area icon with its menu, and the hidden window that the same message loop serves. Used from
// the one thread that runs the loop.
class TrayHost {
public:
  virtual ~TrayHost() = default;
  virtual void show(TrayView view) = 0;
  virtual const TrayView& view() const = 0;
  // Shows this picture as the icon. Fails when the pixels do not fill width × height.
  virtual Result<void> set_icon(TrayIconImage image) = 0;
  // The next event, or TrayIdle after `limit`.
  virtual Result<TrayEvent> wait(std::chrono::milliseconds limit) = 0;
};

// Creates the icon and the hidden window of class `listener_class`. The icon goes away with the host.
Result<std::unique_ptr<TrayHost>> create_tray_host(std::string_view listener_class);

// What another program (a test, a script) sees of the running tray: one request line ("dump", "click ID",
// "left-click") and the tray's one-line answer.
Result<std::string> ask_tray(std::string_view request, std::chrono::milliseconds limit);

} // namespace tessaline::platform
