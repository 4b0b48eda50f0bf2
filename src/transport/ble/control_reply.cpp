#include "transport/ble/control_reply.hpp"

#include "support/coroutine_frames.hpp"

#include <algorithm>
#include <cctype>
#include <string>

#include <asio/this_coro.hpp>
#include <fmt/format.h>

#include "support/channels/select.hpp"
#include "transport/ble/frame_kind.hpp"

namespace tessaline::ble {
namespace {

using protocol::ControlKind;
using transport::TransportError;

std::string lower_case(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The link went away, or the radio's handlers did.
TransportResult<std::vector<std::uint8_t>> link_ended(ControlKind expected) {
  if (expected == ControlKind::PairingAck)
    return std::unexpected(TransportError{TransportError::BluetoothPairingCancelled{}});
  return transport::transport_error(std::string(disconnected_during_pairing_text));
}

TransportResult<std::vector<std::uint8_t>> control_value(std::span<const std::uint8_t> value, ControlKind expected) {
  auto parts = frame_kind(value);
  if (!parts)
    return std::unexpected(parts.error());
  if (parts->kind == expected)
    return std::vector<std::uint8_t>(parts->payload.begin(), parts->payload.end());
  if (parts->kind == ControlKind::Revoke)
    return std::unexpected(TransportError{TransportError::BluetoothTrustRejected{}});
  return transport::transport_error(fmt::format("expected Bluetooth {}, got {}", protocol::control_kind_name(expected),
                                                protocol::control_kind_name(parts->kind)));
}

} // namespace

TransportResult<void> keep_early_frame(std::span<const std::uint8_t> value, PrePairingBuffer& early_frames) {
  auto parts = frame_kind(value);
  if (!parts)
    return std::unexpected(parts.error());
  if (parts->kind != ControlKind::Secure)
    return transport::transport_error(std::string(unencrypted_before_pairing_text));
  return early_frames.push(parts->payload);
}

asio::awaitable<TransportResult<std::vector<std::uint8_t>>>
await_control_reply(PairingIo io, ControlKind expected, std::chrono::steady_clock::duration timeout) {
  RetireSignal stop = io.stop;
  if (stop.borrow_and_update())
    co_return transport::transport_error(std::string(transport_stopped_text));
  Alarm deadline = io.time.alarm_after(co_await asio::this_coro::executor, timeout);
  channels::Selector selector;
  for (;;) {
    auto outcome = co_await selector.select(stop, deadline, io.receivers.input, io.receivers.control);
    switch (outcome.index()) {
    case 0: // the stop signal changed; a sender that went away counts as a stop
      if (!std::get<0>(outcome) || stop.borrow())
        co_return transport::transport_error(std::string(transport_stopped_text));
      break;
    case 1:
      co_return transport::transport_error(
          fmt::format("Bluetooth {} timed out", lower_case(protocol::control_kind_name(expected))));
    case 2: {
      auto& value = std::get<2>(outcome);
      if (!value)
        co_return link_ended(expected);
      if (auto kept = keep_early_frame(*value, io.early_frames); !kept)
        co_return std::unexpected(kept.error());
      break;
    }
    case 3: {
      auto& input = std::get<3>(outcome);
      if (!input)
        co_return link_ended(expected);
      if (auto* value = std::get_if<ControlInput::Value>(&input->variant))
        co_return control_value(value->bytes, expected);
      if (auto* problem = std::get_if<ControlInput::Problem>(&input->variant))
        co_return transport::transport_error(problem->text);
      co_return link_ended(expected);
    }
    }
  }
}

} // namespace tessaline::ble
