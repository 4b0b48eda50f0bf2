#pragma once

#include <cstdint>
#include <functional>

namespace tessaline::platform {

// One top-level window as EnumWindows reports it, with what IsWindowVisible, GetWindow (GW_OWNER) and
// GetWindowThreadProcessId say of it.
struct ListedWindow {
  std::uint64_t window = 0;
  std::uint32_t process_id = 0;
  bool visible = false;
  std::uint64_t owner = 0; // 0 for none
  bool operator==(const ListedWindow&) const = default;
};

// Calls `visit` for every top-level window in the desktop's order while it returns true; false when the enumeration
// itself failed (the windows visited until then stay visited). On Linux the windows are the JSON array in the file
// TESSALINE_WINDOWS names, [{"window": n, "pid": n, "visible": bool, "owner": n}, ...]; no file means no windows.
bool enumerate_windows(const std::function<bool(const ListedWindow&)>& visit);

} // namespace tessaline::platform
