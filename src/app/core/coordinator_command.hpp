#pragma once

#include <cstdint>
#include <optional>
#include <string>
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
  // The user chose an iPad in the tray's Connect to iPad submenu, or Disconnect (no device). The coordinator looks
  // the id up in the status record and starts only what may start now.
  struct SelectDevice {
    records::RequestTime time;
    std::optional<std::string> device_id;
  };
  // The user chose Reconnect Last iPad: the record's reconnect target, when one may be connected now.
  struct ReconnectLast {
    records::RequestTime time;
  };
  // A mapping already saved in config.toml and the status record, for the coordinator to apply.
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

  // The tray found an update job for this process: `reply` is answered when the coordinator hands the installation
  // over. A reply the tray no longer waits for is a refusal, and the coordinator keeps running.
  struct ApplyUpdate {
    AcknowledgementSender reply;
  };

  std::variant<SelectDevice, ReconnectLast, SetPencilMode, DisplayChanged, ControlInbox, StopUsb, Shutdown, ApplyUpdate>
      variant;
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
