#include "app/startup/shell_adapters.hpp"

namespace tessaline::startup {

Result<void> ShellStatusFile::write(const records::StatusRecord& record) {
  auto written = writer_.write_status_file(record);
  if (!written)
    return std::unexpected(written.error());
  return {};
}

Result<void> ShellStatusFile::write_again(const records::StatusRecord& record) {
  auto written = writer_.write_status_file_again(record);
  if (!written)
    return std::unexpected(written.error());
  return {};
}

std::unique_ptr<core::StatusSnapshot> shell_status_file(const Clock& clock) {
  return std::make_unique<ShellStatusFile>(shell::StatusWriter(clock, shell::receiver_ui_language()));
}

std::unique_ptr<core::ControlRequestInbox> shell_control_inbox(const Clock& clock) {
  return std::make_unique<ShellControlInbox>(shell::ControlInbox(clock));
}

} // namespace tessaline::startup
