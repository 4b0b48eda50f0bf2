#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include <fmt/format.h>

namespace tessaline::platform {

// A pixel of the desktop, in physical pixels of a per-monitor-DPI-aware process.
struct DesktopPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const DesktopPoint&) const = default;
};

// A rectangle of the desktop: left and top, then its size.
struct DesktopRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const DesktopRect&) const = default;
};

// A failed desktop call: the operating system's code (a Win32 error or an HRESULT, as the call reports it)
// and its readable text.
struct DesktopError {
  std::uint32_t code = 0;
  std::string text;
  bool operator==(const DesktopError&) const = default;
};

template <typename T> using DesktopResult = std::expected<T, DesktopError>;

// The debug form Windows' own types give a last-error value, e.g. "WIN32_ERROR(5)".
inline std::string win32_error_debug(std::uint32_t code) { return fmt::format("WIN32_ERROR({})", code); }

} // namespace tessaline::platform
