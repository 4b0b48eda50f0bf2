/*
 * Finds a tray menu item by id, depth first through nested children; both overloads share one
 * template, so the result is const exactly when the menu is.
 */
#include "platform/tray_host.hpp"

namespace tessaline::platform {
namespace {

template <typename Items> auto find_in(Items& menu, std::string_view id) -> decltype(&menu.front()) {
  for (auto& item : menu) {
    // An empty id matches nothing, even an item whose own id is empty.
    if (!id.empty() && item.id == id)
      return &item;
    if (auto* child = find_in(item.children, id))
      return child;
  }
  return nullptr;
}

} // namespace

const TrayMenuItem* find_tray_item(const std::vector<TrayMenuItem>& menu, std::string_view id) {
  return find_in(menu, id);
}

TrayMenuItem* find_tray_item(std::vector<TrayMenuItem>& menu, std::string_view id) { return find_in(menu, id); }

} // namespace tessaline::platform
