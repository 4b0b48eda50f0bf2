#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "app/config/config.hpp"
#include "app/records/request_time.hpp"
#include "app/records/status_record.hpp"
#include "support/channels/oneshot.hpp"
#include "support/channels/queue.hpp"
#include "support/channels/watch.hpp"

namespace tessaline::core {

// A signal that carries nothing: the shutdown acknowledgement and the update start-up barrier.
struct Signal {
  bool operator==(const Signal&) const = default;
};

using AcknowledgementSender = channels::OneshotSender<Signal>;
using AcknowledgementReceiver = channels::OneshotReceiver<Signal>;

// What the main thread asks of the coordinator. Senders never wait: the channel is unbounded.
struct CoordinatorCommand {
  // A connection request from the tray's device menu; `device` is none when the entry names no device.
  struct TrayConnect {
    records::RequestTime time;
    std::optional<records::DeviceEntry> device;
  };
  // Another connection request of the tray; the coordinator completes it from the status record.
  struct TrayRequest {
    records::RequestTime time;
  };
  struct SetPencilMode {
    config::PencilMapping mode = config::PencilMapping::Absolute;
  };
  // The desktop announced a display, settings or DPI change.
  struct DisplayChanged {};
  // The settings window left a control request in the inbox.
  struct ControlInbox {};
  struct StopUsb {};
  // Ends the coordinator; `acknowledgement` is answered once everything is stopped.
  struct Shutdown {
    AcknowledgementSender acknowledgement;
  };

  std::variant<TrayConnect, TrayRequest, SetPencilMode, DisplayChanged, ControlInbox, StopUsb, Shutdown> variant;
};

using CommandSender = channels::Sender<CoordinatorCommand>;
using CommandReceiver = channels::Receiver<CoordinatorCommand>;

// The command channel: unbounded, one receiver (the coordinator), senders cloned for the tray and its windows.
inline std::pair<CommandSender, CommandReceiver> make_command_channel() {
  return channels::unbounded<CoordinatorCommand>();
}

// The desktop's power and session state, as the tray's listener window last saw it.
struct PowerSessionState {
  std::uint64_t resume_count = 0;
  bool session_locked = false;
  bool suspended = false;

  bool operator==(const PowerSessionState&) const = default;
};

using PowerSessionSender = channels::WatchSender<PowerSessionState>;
using PowerSessionReceiver = channels::WatchReceiver<PowerSessionState>;

// The coordinator's ends of the update start-up barrier: it signals that start-up finished, then waits for the
// tray's commitment before any input is handled.
struct CoordinatorBarrier {
  channels::Sender<Signal> startup_finished;
  channels::Receiver<Signal> commitment;
};

// The tray's ends of the same barrier.
struct TrayBarrier {
  channels::Receiver<Signal> startup_finished;
  channels::Sender<Signal> commitment;
};

struct UpdateStartupBarrier {
  CoordinatorBarrier coordinator;
  TrayBarrier tray;
};

inline UpdateStartupBarrier make_update_startup_barrier() {
  auto [finished_tx, finished_rx] = channels::unbounded<Signal>();
  auto [commit_tx, commit_rx] = channels::unbounded<Signal>();
  return UpdateStartupBarrier{CoordinatorBarrier{std::move(finished_tx), std::move(commit_rx)},
                              TrayBarrier{std::move(finished_rx), std::move(commit_tx)}};
}

} // namespace tessaline::core
