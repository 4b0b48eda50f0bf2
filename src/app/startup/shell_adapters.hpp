#pragma once

#include <memory>

#include "app/core/desktop_shell_services.hpp"
#include "app/shell/control_inbox.hpp"
#include "app/shell/status_file.hpp"

// The desktop shell's status file and control-request inbox behind the coordinator's interfaces for them.
namespace tessaline::startup {

class ShellStatusFile final : public core::StatusSnapshot {
public:
  explicit ShellStatusFile(shell::StatusWriter writer) : writer_(std::move(writer)) {}
  Result<void> write(const records::StatusRecord& record) override;
  Result<void> write_again(const records::StatusRecord& record) override;
  void remove() override { writer_.remove_status_file(); }

private:
  shell::StatusWriter writer_;
};

class ShellControlInbox final : public core::ControlRequestInbox {
public:
  explicit ShellControlInbox(shell::ControlInbox inbox) : inbox_(std::move(inbox)) {}
  Result<std::optional<records::ControlRequest>> poll_control_inbox() override { return inbox_.poll_control_inbox(); }

private:
  shell::ControlInbox inbox_;
};

// status.json in the data directory, on `clock`, its label in the user's language.
std::unique_ptr<core::StatusSnapshot> shell_status_file(const Clock& clock);

// The data directory's control.json and control/ folder, request ages on `clock`.
std::unique_ptr<core::ControlRequestInbox> shell_control_inbox(const Clock& clock);

} // namespace tessaline::startup
