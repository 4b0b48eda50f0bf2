#include "app/settings/control_requests.hpp"

#include <atomic>
#include <variant>

#include "app/records/native_language.hpp"
#include "platform/data_directory.hpp"
#include "platform/file_replace.hpp"
#include "platform/window_messages.hpp"

namespace tessaline::settings {
namespace {

// Drawn once per request: with the process id it keeps apart the names of requests made in one millisecond.
std::atomic<std::uint64_t> next_sequence{0};

bool wakes_the_receiver(const records::ControlCommand& command) {
  return std::holds_alternative<records::command::Rescan>(command) ||
         std::holds_alternative<records::command::RefreshDiscoveryForRevision>(command);
}

Result<std::filesystem::path> data_directory() {
  auto data = platform::data_directory();
  if (!data)
    return fail("could not resolve the Tessaline data directory");
  return *data;
}

Result<WrittenControlRequest> place_request(const std::filesystem::path& data, const records::ControlRequest& request,
                                            const ControlWriter& writer) {
  const std::uint64_t sequence = next_sequence.fetch_add(1);
  const auto process_id = static_cast<std::uint32_t>(platform::current_process_id());
  auto path =
      data / "control" / records::control_request_file_name(request.time.requested_at_unix_ms, process_id, sequence);
  if (auto written = write_control_file(path, records::serialize_command_envelope(request), writer.sleep); !written)
    return std::unexpected(written.error());
  return WrittenControlRequest{std::move(path), request.time};
}

} // namespace

Result<void> write_control_file(const std::filesystem::path& target, std::string_view bytes,
                                const files::Sleeper& sleep) {
  const auto content = std::as_bytes(std::span(bytes.data(), bytes.size()));
  const auto policy = files::AtomicWritePolicy::control_request_file();
  auto written = sleep ? files::write_file_atomic(target, content, policy, sleep)
                       : files::write_file_atomic(target, content, policy);
  if (!written)
    return std::unexpected(written.error());
  return {};
}

Result<WrittenControlRequest> write_control_request(records::ControlRequest request, const ControlWriter& writer) {
  const auto data = data_directory();
  if (!data)
    return std::unexpected(data.error());
  return place_request(*data, request, writer);
}

Result<WrittenControlRequest> write_control_command(records::ControlCommand command, const ControlWriter& writer) {
  // The folder is resolved before the stamp is taken, so a request that cannot be placed draws no number.
  const auto data = data_directory();
  if (!data)
    return std::unexpected(data.error());
  return place_request(*data, {records::RequestTime::now(*writer.clock), std::move(command)}, writer);
}

Result<WrittenControlRequest> write_control_command_and_notify(records::ControlCommand command,
                                                               const ControlWriter& writer) {
  const bool wake = wakes_the_receiver(command);
  auto written = write_control_command(std::move(command), writer);
  if (written && wake)
    notify_receiver_control();
  return written;
}

void notify_receiver_control() {
  (void)platform::post_window_message(receiver_listener_window_class, {receiver_control_message, 0, 0});
}

std::string_view forget_unconfirmed_text() {
  return records::pick_localized_text(forget_unconfirmed_english, forget_unconfirmed_chinese);
}

std::uint64_t peek_control_sequence() { return next_sequence.load(); }

} // namespace tessaline::settings
