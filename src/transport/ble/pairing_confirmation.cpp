/*
 * Puts a new pairing in front of the user and waits for one outcome. The pairing state goes to the
 * coordinator first, then the prompt, and after that a single loop selects over the stop, the
 * window's deadline, user actions, early input and control notifications. The loop goes on only
 * after a stale action, a kept frame or a stop change that sets no deadline; everything else
 * returns. A user's cancel and an ending by the iPad both announce the prompt's end before they
 * return the cancelled error.
 */
#include "transport/ble/pairing_confirmation.hpp"

#include "support/coroutine_frames.hpp"

#include <asio/this_coro.hpp>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "support/channels/select.hpp"
#include "transport/ble/control_write.hpp"
#include "transport/ble/frame_kind.hpp"
#include "transport/ble/worker_events.hpp"
#include "transport/link/pairing_confirmation.hpp"

namespace tessaline::ble {
namespace {

using protocol::ControlKind;
using transport::TransportError;
using transport::TransportEvent;

TransportResult<void> cancelled() {
  return std::unexpected(TransportError{TransportError::BluetoothPairingCancelled{}});
}

// The iPad's refusal or a lost link: the prompt comes down, and the attempt ends as cancelled.
asio::awaitable<TransportResult<void>> ended_by_ipad(WorkerContext& context) {
  // A failed delivery is returned in place of the cancelled error.
  if (auto sent = co_await announce_pairing_ended(context); !sent)
    co_return sent;
  co_return cancelled();
}

} // namespace

asio::awaitable<TransportResult<void>> announce_pairing_ended(WorkerContext& context) {
  // Named: g++ 12 destroys an aggregate built inside a co_await expression twice.
  TransportEvent event{TransportEvent::PairingEnded{}};
  co_return co_await deliver_event(context.sink, std::move(event), context.retire);
}

asio::awaitable<TransportResult<void>> confirm_bluetooth_pairing(const PairingPromptDetails& prompt, PairingIo io,
                                                                 platform::GattCharacteristic& control,
                                                                 WorkerContext& context) {
  // A fresh subscription: a decision sent before this attempt was announced cannot be taken for it.
  auto actions = context.pairing.subscribe();
  TransportEvent state{TransportEvent::State{transport::LinkState::Pairing, prompt.ipad_name}};
  if (auto sent = co_await deliver_event(context.sink, std::move(state), context.retire); !sent)
    co_return sent;
  // The window opens before the prompt is delivered, so time spent waiting for room in the sink
  // already counts against it.
  auto confirmation = link::PairingConfirmation::opened_at(prompt.attempt_id, io.time.now());
  auto asked = confirmation.prompt(prompt.ipad_name, prompt.code);
  TransportEvent shown{TransportEvent::PairingPrompt{std::move(asked.name), std::move(asked.code),
                                                     std::move(asked.attempt_id), asked.window_seconds}};
  if (auto sent = co_await deliver_event(context.sink, std::move(shown), context.retire); !sent)
    co_return sent;

  RetireSignal stop = io.stop;
  // Catches a stop set before the loop and marks the current value as seen, so that select wakes
  // for later changes.
  if (stop.borrow_and_update())
    co_return transport::transport_error(std::string(transport_stopped_text));
  // Set once, outside the loop: ignored actions and kept frames do not extend the user's time.
  Alarm deadline = io.time.alarm_at(co_await asio::this_coro::executor, confirmation.deadline());
  channels::Selector selector;
  for (;;) {
    // The argument order fixes the case numbers: stop is 0, the deadline 1, actions 2, input 3 and
    // control 4.
    auto outcome = co_await selector.select(stop, deadline, actions, io.receivers.input, io.receivers.control);
    switch (outcome.index()) {
    case 0:
      if (!std::get<0>(outcome) || stop.borrow())
        co_return transport::transport_error(std::string(transport_stopped_text));
      break;
    case 1:
      co_return transport::transport_error(std::string(pairing_confirmation_expired_text));
    case 2: {
      auto& action = std::get<2>(outcome);
      if (!action)
        co_return transport::transport_error(std::string(pairing_actions_closed_text));
      const auto* confirm = std::get_if<BluetoothPairingAction::Confirm>(&action->variant);
      const auto* cancel = std::get_if<BluetoothPairingAction::Cancel>(&action->variant);
      // Anything but a Confirm or a Cancel is stale at once. Those two are judged by attempt id
      // and time, so a Confirm for attempt B while A is open changes nothing.
      const auto decision = confirm  ? confirmation.answer(confirm->attempt_id, true, io.time.now())
                            : cancel ? confirmation.answer(cancel->attempt_id, false, io.time.now())
                                     : link::PairingDecision::stale;
      if (decision == link::PairingDecision::confirmed) {
        TransportEvent confirmed{TransportEvent::PairingConfirmed{prompt.attempt_id}};
        if (auto sent = co_await deliver_event(context.sink, std::move(confirmed), context.retire); !sent)
          co_return sent;
        spdlog::info("[pairing] Windows confirmed the current Bluetooth pairing attempt");
        co_return TransportResult<void>{};
      }
      if (decision == link::PairingDecision::cancelled) {
        // The prompt comes down before the iPad is told, so it does not stay up while the write
        // waits for its response. A failed write then ends the attempt with its own error.
        if (auto sent = co_await announce_pairing_ended(context); !sent)
          co_return sent;
        if (auto written = co_await write_control_frame(control, static_cast<std::uint8_t>(ControlKind::Revoke), {},
                                                        platform::GattWriteOption::with_response, io.stop, io.time);
            !written)
          co_return written;
        co_return cancelled();
      }
      spdlog::warn("[pairing] ignored a Settings action for an expired Bluetooth pairing attempt");
      break;
    }
    case 3: {
      auto& value = std::get<3>(outcome);
      if (!value)
        co_return co_await ended_by_ipad(context);
      // A frame that cannot be kept ends the attempt; a kept one leaves the prompt open.
      if (auto kept = keep_early_frame(*value, io.early_frames); !kept)
        co_return kept;
      break;
    }
    case 4: {
      auto& input = std::get<4>(outcome);
      if (!input || std::holds_alternative<ControlInput::Disconnected>(input->variant))
        co_return co_await ended_by_ipad(context);
      if (auto* problem = std::get_if<ControlInput::Problem>(&input->variant))
        co_return transport::transport_error(problem->text);
      const auto& bytes = std::get<ControlInput::Value>(input->variant).bytes;
      auto parts = frame_kind(bytes);
      if (!parts)
        co_return std::unexpected(parts.error());
      // Only a Revoke is expected here; other kinds that parse end the attempt with an error
      // naming the kind.
      if (parts->kind == ControlKind::Revoke)
        co_return co_await ended_by_ipad(context);
      co_return transport::transport_error(fmt::format("unexpected Bluetooth control frame while pairing: {}",
                                                       protocol::control_kind_name(parts->kind)));
    }
    }
  }
}

} // namespace tessaline::ble
