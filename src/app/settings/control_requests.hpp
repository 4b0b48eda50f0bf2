#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "app/files/atomic_write.hpp"
#include "app/records/control_request.hpp"
#include "support/clock.hpp"
#include "support/result.hpp"

namespace tessaline::settings {

// The receiver's hidden window and the message that wakes it to look into its inbox (and to reload its settings).
inline constexpr std::string_view receiver_listener_window_class = "TessalineDisplayChangeListener";
inline constexpr std::uint64_t receiver_control_message = 0x8005;

// Where a request went and the stamp it carries: the receiver repeats the stamp of a forget request in its status,
// which is how the settings window knows its own request was answered.
struct WrittenControlRequest {
  std::filesystem::path path;
  records::RequestTime time;
};

// What a request's writing depends on besides the command: the clock it is stamped by and how the retries of a
// busy target wait. Tests pass a virtual clock and a recording sleeper.
struct ControlWriter {
  const Clock* clock = &system_clock();
  files::Sleeper sleep = {};
};

// Leaves one request, stamped now, in the `control` folder of the data directory under a name of its own (its
// time, this process's id and the process's next sequence number), and nothing else: nobody is woken. Fails with
// "could not resolve the Tessaline data directory" without a home folder.
Result<WrittenControlRequest> write_control_command(records::ControlCommand command, const ControlWriter& writer = {});

// The same with a stamp the caller made.
Result<WrittenControlRequest> write_control_request(records::ControlRequest request, const ControlWriter& writer = {});

// write_control_command, and after a written Rescan or RefreshDiscoveryForRevision (only those, and only when the
// write succeeded) notify_receiver_control.
Result<WrittenControlRequest> write_control_command_and_notify(records::ControlCommand command,
                                                               const ControlWriter& writer = {});

// Posts the wake-up message to the receiver's hidden window. A receiver that is not running and a post that fails
// are no concern of the caller's: it reads its inbox and settings at its next turn anyway.
void notify_receiver_control();

// Puts `bytes` in place at `target` as a request file: a temporary file beside it (creating the folder when
// missing), written without a flush and moved over the target; a busy target is tried again after 5, 15 and 45 ms.
// On failure nothing is left behind and the error that stopped the write is returned.
Result<void> write_control_file(const std::filesystem::path& target, std::string_view bytes,
                                const files::Sleeper& sleep = {});

// Shown when the receiver has not answered a forget request within 10 s: both languages, and the user's.
inline constexpr std::string_view forget_unconfirmed_english =
    "The receiver did not confirm that the iPad was forgotten.";
inline constexpr std::string_view forget_unconfirmed_chinese = "接收端尚未确认已忘记此 iPad。";
std::string_view forget_unconfirmed_text();

// The sequence number the next request of this process gets (for tests).
std::uint64_t peek_control_sequence();

} // namespace tessaline::settings
