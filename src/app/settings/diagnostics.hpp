#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/config/config.hpp"
#include "app/settings/connection_issue.hpp"
#include "app/settings/status_snapshot.hpp"
#include "injector/display_entry.hpp"
#include "platform/dpi_awareness.hpp"
#include "support/clock.hpp"

namespace tessaline::settings {

// The name the report prints for an issue ("UpdateRequired", …, "BluetoothConnection").
std::string_view connection_issue_name(ConnectionIssue issue);

// A value of HKLM "SOFTWARE\Microsoft\Windows NT\CurrentVersion" of type REG_SZ, as stored; nothing when it is
// missing, of another type or not valid Unicode.
std::optional<std::string> read_current_version_value(std::string_view name);

// "Windows 10 Pro 22H2 build 19045" from the three version values, "Windows" when none is there.
std::string windows_version_text();

// A display's scale factor: DPI 0 counts as 96, the result is kept between 0.5 and 8.
double dpi_scale(std::uint32_t dpi);

// "PerMonitorV2", "Unaware", "SystemAware", "PerMonitorV1" or "Unknown" for the calling thread.
std::string_view dpi_awareness_name(platform::DpiAwareness& awareness);

// The text up to its first line break, without white space around it.
std::string single_line_value(std::string_view text);

// What the report reads besides its arguments; tests give their own clock and awareness.
struct DiagnosticsSources {
  const Clock* clock = &system_clock();
  platform::DpiAwareness* dpi_awareness = nullptr; // the process desktop's when none
};

// The plain-text report a user attaches to a support request, one LF after every line. It holds nothing secret:
// no pairing code or attempt, no update token, no error text.
std::string build_diagnostics_report(const config::Config& config, const std::optional<SettingsStatusSnapshot>& status,
                                     std::span<const injector::DisplayEntry> displays,
                                     const DiagnosticsSources& sources = {});

} // namespace tessaline::settings
