#include "app/settings/diagnostics.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "app/config/display_profiles.hpp"
#include "app/settings/display_edits.hpp"
#include "app/version/product_version.hpp"
#include "platform/registry.hpp"
#include "support/utf8.hpp"

namespace tessaline::settings {
namespace {

// Characters with Unicode's White_Space property.
bool is_white_space(std::uint32_t code) {
  return (code >= 0x09 && code <= 0x0D) || code == 0x20 || code == 0x85 || code == 0xA0 || code == 0x1680 ||
         (code >= 0x2000 && code <= 0x200A) || code == 0x2028 || code == 0x2029 || code == 0x202F || code == 0x205F ||
         code == 0x3000;
}

// The code point of the well-formed sequence at `at` (`length` bytes).
std::uint32_t code_point(std::string_view text, std::size_t at, std::size_t length) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(text[at + i])); };
  switch (length) {
  case 1:
    return byte(0);
  case 2:
    return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
  case 3:
    return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
  default:
    return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
  }
}

// Fixed point from the exact binary value, an exact tie going to the even digit (the C library's rounding).
std::string fixed(double value, int digits) {
  std::array<char, 400> buffer{};
  const int length = std::snprintf(buffer.data(), buffer.size(), "%.*f", digits, value);
  return std::string(buffer.data(), static_cast<std::size_t>(std::clamp(length, 0, 399)));
}

std::string_view boolean(bool value) { return value ? "true" : "false"; }

std::string utc_time(std::int64_t unix_millis) {
  using namespace std::chrono;
  const sys_time<milliseconds> now{milliseconds(unix_millis)};
  const auto day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss time{floor<seconds>(now - day)};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                     time.minutes().count(), time.seconds().count());
}

std::optional<ConnectionIssue> last_connection_issue(const SettingsStatusSnapshot& status) {
  if (status.connection_error) {
    const bool wireless = status.connection_error_transport != std::optional<std::string>("USB");
    return classify_connection_issue(*status.connection_error, wireless);
  }
  if (status.usb_error)
    return classify_connection_issue(*status.usb_error, false);
  return std::nullopt;
}

std::uint64_t percent_of(const injector::DisplayEntry& display) {
  const auto dpi = display.dpi_x != 0 ? display.dpi_x : display.dpi_y;
  const double percent = std::round(dpi_scale(dpi) * 100.0);
  return static_cast<std::uint64_t>(std::clamp(percent, 0.0, 4294967295.0));
}

class Report {
public:
  template <typename... Args> void line(fmt::format_string<Args...> format, Args&&... args) {
    text_ += fmt::format(format, std::forward<Args>(args)...);
    text_ += '\n';
  }
  std::string take() { return std::move(text_); }

private:
  std::string text_;
};

void status_lines(Report& report, const SettingsStatusSnapshot& status) {
  report.line("Connection state: {}", single_line_value(status.state));
  report.line("Active transport: {}", status.transport ? std::string_view(*status.transport) : "none");
  report.line("Paired iPads: {}", status.paired_devices.size());
  report.line("Available iPads: {}", status.discovered_devices.size());
  if (const auto issue = last_connection_issue(status))
    report.line("Last connection issue: {}", connection_issue_name(*issue));
  if (status.device_name)
    report.line("Device name: {}", single_line_value(*status.device_name));
  if (status.device_info) {
    report.line("Device model: {}", single_line_value(status.device_info->model_identifier));
    report.line("Device OS: {}",
                status.device_info->os_version ? single_line_value(*status.device_info->os_version) : "unknown");
  }
}

} // namespace

std::string_view connection_issue_name(ConnectionIssue issue) {
  switch (issue) {
  case ConnectionIssue::UpdateRequired:
    return "UpdateRequired";
  case ConnectionIssue::BluetoothOff:
    return "BluetoothOff";
  case ConnectionIssue::BluetoothAccessRequired:
    return "BluetoothAccessRequired";
  case ConnectionIssue::BluetoothUnsupported:
    return "BluetoothUnsupported";
  case ConnectionIssue::Handshake:
    return "Handshake";
  case ConnectionIssue::PairingDataUnavailable:
    return "PairingDataUnavailable";
  case ConnectionIssue::UsbPrerequisite:
    return "UsbPrerequisite";
  case ConnectionIssue::UsbConnection:
    return "UsbConnection";
  case ConnectionIssue::BluetoothConnection:
    break;
  }
  return "BluetoothConnection";
}

std::optional<std::string> read_current_version_value(std::string_view name) {
  auto value = platform::read_registry_text(platform::RegistryRoot::local_machine, platform::current_version_key, name);
  if (!value)
    return std::nullopt;
  return std::move(*value);
}

std::string windows_version_text() {
  std::string text = read_current_version_value("ProductName").value_or("Windows");
  if (const auto version = read_current_version_value("DisplayVersion"))
    text += " " + *version;
  if (const auto build = read_current_version_value("CurrentBuildNumber"))
    text += " build " + *build;
  return text;
}

double dpi_scale(std::uint32_t dpi) {
  const double effective = dpi == 0 ? 96.0 : static_cast<double>(dpi);
  return std::clamp(effective / 96.0, 0.5, 8.0);
}

std::string_view dpi_awareness_name(platform::DpiAwareness& awareness) {
  const auto context = awareness.thread_context();
  if (context == platform::DpiAwarenessContext::PerMonitorAwareV2)
    return "PerMonitorV2";
  switch (platform::awareness_of(context)) {
  case platform::DpiAwarenessLevel::Unaware:
    return "Unaware";
  case platform::DpiAwarenessLevel::SystemAware:
    return "SystemAware";
  case platform::DpiAwarenessLevel::PerMonitorAware:
    return "PerMonitorV1";
  case platform::DpiAwarenessLevel::Invalid:
    break;
  }
  return "Unknown";
}

std::string single_line_value(std::string_view text) {
  text = text.substr(0, text.find_first_of("\r\n"));
  // Leading white space, one whole character at a time.
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto step = utf8_step(text, begin);
    if (step.valid == 0 || !is_white_space(code_point(text, begin, step.valid)))
      break;
    begin += step.valid;
  }
  // Trailing white space: the last character starts at the last byte that is no continuation byte.
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
      --start;
    const auto step = utf8_step(text, start);
    if (step.valid != end - start || !is_white_space(code_point(text, start, step.valid)))
      break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

std::string build_diagnostics_report(const config::Config& config, const std::optional<SettingsStatusSnapshot>& status,
                                     std::span<const injector::DisplayEntry> displays,
                                     const DiagnosticsSources& sources) {
  Report report;
  report.line("Tessaline Diagnostics");
  report.line("Generated: {}", utc_time(sources.clock->unix_millis()));
  report.line("App version: {}", version::product_version());
  report.line("OS: {}", windows_version_text());
  report.line("Architecture: x86_64");
  report.line("Receiver: {}", status ? "running" : "not running");
  if (status)
    status_lines(report, *status);

  const injector::DisplayEntry* output = nullptr;
  if (const auto index = selected_display_index(config, displays); index && *index < displays.size())
    output = &displays[*index];
  report.line("Output display: {}", output != nullptr ? single_line_value(output->name) : std::string("unknown"));
  report.line("Active displays: {}", displays.size());
  std::unique_ptr<platform::DpiAwareness> own_awareness;
  auto* awareness = sources.dpi_awareness;
  if (awareness == nullptr) {
    own_awareness = platform::make_dpi_awareness();
    awareness = own_awareness.get();
  }
  report.line("DPI awareness: {}", dpi_awareness_name(*awareness));
  for (std::size_t n = 0; n < displays.size(); ++n) {
    const auto& display = displays[n];
    report.line("Display {}: {}x{} @ {},{} ({}%{})", n + 1, display.width, display.height, display.x, display.y,
                percent_of(display), display.primary ? ", primary" : "");
  }

  report.line("Pencil mapping mode: {}",
              config.pencil_mapping == config::PencilMapping::Absolute ? "absolute" : "relative");
  report.line("Pencil relative pointer speed: {}x", fixed(config.pencil_relative_pointer_speed, 1));
  report.line("iPad orientation: {}", single_line_value(config.ipad_orientation));
  // Without displays there is no profile to ask, only the configuration's own lock.
  const bool match_aspect =
      output != nullptr ? config::profile_mapping_for_display(config, *output, displays, std::nullopt).lock_aspect
                        : config.lock_aspect;
  report.line("Match aspect: {}", boolean(match_aspect));
  report.line("Pressure gamma: {}", fixed(static_cast<double>(config.gamma), 2));
  report.line("Finger relative pointer speed: {}x", fixed(config.finger_relative_pointer_speed, 1));
  report.line("Finger tap to click: {}", boolean(config.finger_tap_enabled));
  report.line("Finger two-finger scrolling: {}", boolean(config.finger_scroll_enabled));
  report.line("Finger keyboard drawing: {}", boolean(config.draw_clutch_enabled));
  report.line("Finger draw key: {}", single_line_value(config.draw_clutch_key));
  return report.take();
}

} // namespace tessaline::settings
