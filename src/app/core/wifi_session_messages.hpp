#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "app/records/connection_state.hpp"
#include "support/channels/queue.hpp"
#include "support/channels/watch.hpp"
#include "transport/link/pairing_window.hpp"
#include "transport/protocol/active_area.hpp"
#include "transport/protocol/device_info.hpp"
#include "transport/protocol/pen_event.hpp"
#include "transport/protocol/trust_records.hpp"
#include "transport/protocol/trust_store.hpp"
#include "wireless/discovery/discovered_service.hpp"
#include "wireless/wireless_identity.hpp"

// What a Wi-Fi session's tasks, the Wi-Fi manager and the coordinator say to each other. The session's tasks run on
// the input runtime; the manager and the coordinator on the coordinator's task.
namespace tessaline::core {

using WifiAttemptId = std::array<std::uint8_t, 32>;

// Guards whether the session's peer was removed from trust while the session ran. The manager sets it when it
// removes that peer; the coordinator and the session read it before acting on trust the session reports.
class TrustCommitLock {
public:
  void mark_trust_removed() {
    std::lock_guard guard(mutex_);
    removed_ = true;
  }
  bool trust_removed() const {
    std::lock_guard guard(mutex_);
    return removed_;
  }
  // Runs `step` with the lock held and whether the trust was removed, so a commit cannot race a removal.
  template <typename Step> auto with_lock(Step&& step) const {
    std::lock_guard guard(mutex_);
    return step(removed_);
  }
  // Runs `removal` (returning a Result) with the lock held and, when it succeeds, marks the trust removed before
  // the lock is let go: a commit waiting for the lock then sees the removal.
  template <typename Removal> auto remove_trust(Removal&& removal) {
    std::lock_guard guard(mutex_);
    auto outcome = removal();
    if (outcome)
      removed_ = true;
    return outcome;
  }

private:
  mutable std::mutex mutex_;
  bool removed_ = false;
};

// Orders to a running session, from the manager and (PublishActiveArea) from the coordinator.
struct SessionCommand {
  struct UpdateService {
    discovery::DiscoveredService service;
    bool operator==(const UpdateService&) const = default;
  };
  struct PairingAnswer {
    WifiAttemptId attempt_id{};
    bool accept = false;
    bool operator==(const PairingAnswer&) const = default;
  };
  struct PublishActiveArea {
    protocol::ActiveArea area;
    bool operator==(const PublishActiveArea&) const = default;
  };
  struct CloseSession {
    bool operator==(const CloseSession&) const = default;
  };
  struct TrustRemoved {
    bool operator==(const TrustRemoved&) const = default;
  };
  std::variant<UpdateService, PairingAnswer, PublishActiveArea, CloseSession, TrustRemoved> variant;
  bool operator==(const SessionCommand&) const = default;
};

// What a session task reports, in the order it happened.
struct SessionEvent {
  struct State {
    records::ConnectionState state;
    bool operator==(const State&) const = default;
  };
  struct Input {
    protocol::PenEvent event;
    bool operator==(const Input&) const = default;
  };
  struct DeviceInfo {
    protocol::DeviceInfo info;
    bool operator==(const DeviceInfo&) const = default;
  };
  struct Hello {
    std::uint16_t width = 0; // the iPad's surface in points
    std::uint16_t height = 0;
    bool operator==(const Hello&) const = default;
  };
  struct Pong {
    double round_trip_ms = 0;
    bool operator==(const Pong&) const = default;
  };
  struct PairingPrompt {
    std::string device_name;
    std::string code;
    std::string attempt_id; // 64 lowercase hex digits
    std::uint32_t window_seconds = static_cast<std::uint32_t>(link::pairing_window.count());
    bool operator==(const PairingPrompt&) const = default;
  };
  struct PairingConfirmed {
    std::string attempt_id; // 64 lowercase hex digits
    bool operator==(const PairingConfirmed&) const = default;
  };
  struct PairingCancelled {
    bool operator==(const PairingCancelled&) const = default;
  };
  struct PeerRevoked {
    std::optional<std::string> endpoint; // the stored peer's endpoint, when it was stored with one
    protocol::PeerId peer_id{};
    bool lab = false; // the session's service type was the lab one
    bool operator==(const PeerRevoked&) const = default;
  };
  std::variant<State, Input, DeviceInfo, Hello, Pong, PairingPrompt, PairingConfirmed, PairingCancelled, PeerRevoked>
      variant;
  bool operator==(const SessionEvent&) const = default;
};

// How a session was started; the session task's deadlines and trust rules depend on it.
enum class WifiStartMode : std::uint8_t {
  ForEndpoint = 0,
  Automatic = 1,
  AutomaticWithBluetoothTwin = 2,
  AutomaticForRequestedPeer = 3,
};

// A session event as the relay hands it to the coordinator: stamped with the session's generation and the instant
// the relay took it.
struct RelayedWifiEvent {
  std::uint64_t generation = 0;
  SessionEvent event;
  std::chrono::steady_clock::time_point taken_at;
  bool operator==(const RelayedWifiEvent&) const = default;
};

// What the manager's start_session hands over for one session. The spawner behind it makes the session's bounded
// event channel, spawns the session task and its relay on the input runtime and never awaits them.
struct WifiSessionStart {
  discovery::DiscoveredService service;
  wireless::WirelessIdentity identity;         // of the iPad's domain
  std::shared_ptr<protocol::TrustStore> trust; // of the iPad's domain
  channels::Receiver<SessionCommand> commands;
  std::shared_ptr<TrustCommitLock> trust_commit;
  WifiStartMode start_mode = WifiStartMode::ForEndpoint;
  std::uint64_t generation = 0;
  // Set to true once the session's task and its relay have both ended (or simply dropped with them), so that the
  // manager's shutdown can wait until no task of the session is left on the runtime.
  std::optional<channels::WatchSender<bool>> ended{};
};

using WifiSessionSpawner = std::function<void(WifiSessionStart)>;

} // namespace tessaline::core
