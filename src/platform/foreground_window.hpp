#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessaline::platform {

enum class Elevation { NotElevated, Elevated, Undetermined };

// The window that has the keyboard focus, as the desktop reports it.
struct ForegroundWindow {
  std::uint64_t window = 0;
  std::uint32_t process_id = 0;          // 0 when no process owns it
  std::optional<std::string> class_name; // nothing when it cannot be read
  std::optional<std::string> title;      // UTF-8; nothing when it cannot be read
  std::vector<std::string> properties;   // names of the window properties set on it
  std::optional<std::string> image_path; // the owning process's executable path, when it can be queried
  Elevation elevation = Elevation::Undetermined;
  bool operator==(const ForegroundWindow&) const = default;
};

// The window in front now; nothing when there is none (or its description cannot be read).
std::optional<ForegroundWindow> foreground_window();

// The title of `window` (UTF-8, unpaired surrogates replaced); nothing when it cannot be read or the window is gone.
std::optional<std::string> window_title(std::uint64_t window);

// Whether this process runs elevated.
Elevation current_process_elevation();

} // namespace tessaline::platform
