#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "support/channels/queue.hpp"
#include "support/channels/watch.hpp"
#include "transport/protocol/active_area.hpp"
#include "transport/protocol/trust_store.hpp"
#include "wireless/discovery/discovered_service.hpp"
#include "wireless/wireless_identity.hpp"

// What starts a Wi-Fi session and what its manager and the coordinator order it to do. The session's tasks run on
// the input runtime; the manager on the coordinator's task.
namespace tessaline::wireless {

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

// How a session was started; the session task's deadlines and trust rules depend on it.
enum class WifiStartMode : std::uint8_t {
  ForEndpoint = 0,
  Automatic = 1,
  AutomaticWithBluetoothTwin = 2,
  AutomaticForRequestedPeer = 3,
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

} // namespace tessaline::wireless
