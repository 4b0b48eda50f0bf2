#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tessaline::platform::linux_os {

// One request line of a window's control socket (docs/settings-window.md), as read; nothing is done yet.
struct HostRequest {
  enum class Kind {
    dump,
    activate,
    deactivate,
    minimize,
    maximize,
    restore,
    foreground,
    display_change,
    close,
    theme,  // `dark`
    dpi,    // `first`, 1 to 65535
    resize, // `first` × `second`
    move,   // to `first`, `second`
    refused,
  };
  Kind kind = Kind::refused;
  bool dark = false;
  std::int32_t first = 0;
  std::int32_t second = 0;
  std::string error; // refused: the answer's text after "error: "
  bool operator==(const HostRequest&) const = default;
};

HostRequest read_host_request(std::string_view line);

} // namespace tessaline::platform::linux_os
