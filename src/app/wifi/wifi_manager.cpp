/*
 * Keeps the list of discovered iPads, decides which one to connect and owns the record of that
 * single session. take_discovery() merges the browsers' snapshots into services_, which the
 * connect calls and follow_session() then read together with the trust stores. start_session() is
 * the one place where a session is spawned and end_session() the one place where it is taken out;
 * its ended flag then waits in ending_ until the tasks are gone. Each start raises generation_,
 * and follow_discovery_ says whether a new snapshot may close or redirect the session.
 */
#include "app/wifi/wifi_manager.hpp"

#include <algorithm>

#include <spdlog/spdlog.h>

#include "app/wifi/auto_connect_rules.hpp"
#include "app/wifi/device_matching.hpp"
#include "support/hex.hpp"
#include "transport/protocol/trust_rules.hpp"
#include "transport/protocol/wifi_environment.hpp"

namespace tessaline::wifi {
namespace {

using discovery::DiscoveredService;
using wireless::SessionCommand;

// auto_connect() casts the chosen StartMode straight to WifiStartMode, so the two enums must keep
// equal numbers; a reordering in either stops the build here.
static_assert(static_cast<int>(StartMode::endpoint) == static_cast<int>(wireless::WifiStartMode::ForEndpoint));
static_assert(static_cast<int>(StartMode::automatic) == static_cast<int>(wireless::WifiStartMode::Automatic));
static_assert(static_cast<int>(StartMode::automatic_twin) ==
              static_cast<int>(wireless::WifiStartMode::AutomaticWithBluetoothTwin));
static_assert(static_cast<int>(StartMode::automatic_requested) ==
              static_cast<int>(wireless::WifiStartMode::AutomaticForRequestedPeer));

// Sends to a session whose tasks already ended are dropped: there is nobody left to act on them.
void tell(const channels::Sender<SessionCommand>& commands, SessionCommand command) {
  (void)commands.try_send(std::move(command));
}

// An iPad that advertises no presence counts as not busy.
bool advertises_busy(const DiscoveredService& service) { return service.presence && service.presence->busy; }

// Compares remote ports only, not addresses: {5000, 5001} and {5001} share one, while an empty
// endpoint list shares none with anything.
bool shares_a_port(const DiscoveredService& a, const DiscoveredService& b) {
  return std::any_of(a.endpoints.begin(), a.endpoints.end(), [&](const discovery::ServiceEndpoint& mine) {
    return std::any_of(b.endpoints.begin(), b.endpoints.end(), [&](const discovery::ServiceEndpoint& theirs) {
      return mine.remote.port == theirs.remote.port;
    });
  });
}

std::optional<std::array<std::uint8_t, 32>> signing_key_of(const std::optional<wireless::WirelessIdentity>& identity) {
  if (!identity)
    return std::nullopt;
  return identity->public_key();
}

// Takes the newest snapshot of a browser when it published one since the last take, or always while it is not
// waiting for a fresh one after a refresh.
std::optional<wireless::DiscoverySnapshot> take_snapshot(wireless::BrowserHandle& browser) {
  // Outside a refresh the current snapshot is returned even when unchanged: take_discovery()
  // rebuilds services_ from nothing, so a browser with no news must still hand over its list or
  // its iPads would vanish.
  if (browser.wait_for_change && !browser.snapshots.has_changed())
    return std::nullopt;
  browser.wait_for_change = false;
  return browser.snapshots.borrow_and_update();
}

// Whatever was published so far counts as taken, and nothing is taken until the browser publishes again.
void restart_browser(wireless::BrowserHandle& browser) {
  (void)browser.snapshots.borrow_and_update();
  browser.wait_for_change = true;
  // Signalled only after the old snapshot was marked as seen, so an answer published right away
  // still counts as a change.
  browser.signal.notify_one();
}

asio::awaitable<void> stop_browser(wireless::BrowserHandle browser) {
  // Moved out first because the wait below still needs it after the snapshots receiver is gone.
  auto ended = std::move(browser.ended);
  {
    // The task ends once nobody watches its snapshots.
    auto dropped = std::move(browser.snapshots);
  }
  while (!ended.borrow()) {
    if (!co_await ended.changed())
      break;
  }
}

} // namespace

// The clock must not be null and must outlive the manager, which keeps only a reference. The
// browser spawner is not kept: each browser is started once here, and a later refresh wakes the
// running one instead of spawning another.
WifiManager::WifiManager(WifiManagerParts parts)
    : trust_(std::move(parts.trust)), persistent_(parts.persistent), identity_(std::move(parts.identity)),
      clock_(*parts.clock), spawn_session_(std::move(parts.spawn_session)) {
  production_browser_.emplace(parts.spawn_browser(std::string(production_service_type)));
  if (parts.lab) {
    lab_.emplace(Lab{std::move(parts.lab->trust), std::move(parts.lab->identity)});
    lab_browser_.emplace(parts.spawn_browser(std::string(lab_service_type)));
  }
}

WifiManager::~WifiManager() = default;

// The pointers are borrowed from the manager's shared ones; the lab pointer is null without a lab
// domain.
TrustDomains WifiManager::domains() const { return TrustDomains{trust_.get(), lab_ ? lab_->trust.get() : nullptr}; }

bool WifiManager::lab_of(const DiscoveredService& service) const { return in_lab_domain(service, lab_.has_value()); }

// The Bluetooth rows come from the caller, but the USB row is the one last stored by
// set_known_devices().
std::vector<records::DeviceEntry> WifiManager::device_list(std::span<const records::DeviceEntry> bluetooth) {
  return wifi::device_list(bluetooth, services_, domains(), usb_row_);
}

// Both a missing lab domain and a failed read of its store give an empty list. The rows carry the
// endpoint built from the peer id, not the stored one.
std::vector<records::DeviceEntry> WifiManager::lab_peers() {
  std::vector<records::DeviceEntry> rows;
  if (!lab_)
    return rows;
  auto peers = lab_->trust->peers();
  if (!peers)
    return rows;
  for (const protocol::StoredPeer& peer : *peers)
    rows.push_back(records::DeviceEntry{protocol::wifi_lab_endpoint(peer.peer_id), peer.name, std::nullopt, true,
                                        std::nullopt, std::nullopt, false, false});
  return rows;
}

void WifiManager::offer_active_area(const protocol::ActiveArea& area) {
  if (session_)
    tell(session_->commands, SessionCommand{SessionCommand::PublishActiveArea{area}});
}

// Only the production browser has to be running, but access_denied_ is raised by either browser's
// snapshot.
bool WifiManager::wifi_available() {
  return production_browser_ && !production_browser_->ended.borrow() && !access_denied_;
}

// The production entry comes first and is listed even without an identity, then with no key; the
// lab entry is always marked persistent.
std::vector<core::WirelessTrustIdentity> WifiManager::wireless_identities() {
  std::vector<core::WirelessTrustIdentity> identities;
  identities.push_back(core::WirelessTrustIdentity{trust_, persistent_, signing_key_of(identity_), false});
  if (lab_)
    identities.push_back(core::WirelessTrustIdentity{lab_->trust, true, lab_->identity.public_key(), true});
  return identities;
}

// Only looks: the snapshots stay untaken, so the answer remains true until take_discovery() or a
// refresh takes them.
bool WifiManager::discovery_changed() {
  return (production_browser_ && production_browser_->snapshots.has_changed()) ||
         (lab_browser_ && lab_browser_->snapshots.has_changed());
}

// A browser still waiting for its first answer after a refresh contributes nothing to the new
// list.
void WifiManager::take_discovery() {
  // The previous list is only what the holds compared against; they remember each iPad's last advertisement.
  services_.clear();
  access_denied_ = false;
  if (production_browser_) {
    if (auto snapshot = take_snapshot(*production_browser_)) {
      services_ = std::move(snapshot->services);
      access_denied_ = snapshot->access_denied;
    }
  }
  if (lab_browser_) {
    if (auto snapshot = take_snapshot(*lab_browser_)) {
      services_.insert(services_.end(), std::make_move_iterator(snapshot->services.begin()),
                       std::make_move_iterator(snapshot->services.end()));
      access_denied_ = access_denied_ || snapshot->access_denied;
    }
  }
  holds_.take_discovery(services_, lab_.has_value(), clock_.steady_now());
  // Runs only after both browsers were merged; with half the list, an iPad of the other domain
  // would look gone and its automatic session would be closed.
  follow_session();
}

// An automatic session ends once its iPad no longer wants this PC; any session is moved to the iPad's new port.
void WifiManager::follow_session() {
  // start_session() sets the flag and the calls that end or release the session clear it; while it
  // is false, a snapshot neither closes nor moves the session.
  if (!session_ || !follow_discovery_)
    return;
  Session& session = *session_;
  // The service type is compared as well as the id, so an iPad advertising under both types is
  // followed only under the one the session was started from.
  auto found = std::find_if(services_.begin(), services_.end(), [&](const DiscoveredService& service) {
    return service.id == session.service.id && service.service_type == session.service.service_type;
  });
  const DiscoveredService* ipad = found == services_.end() ? nullptr : &*found;

  // A session started for a named endpoint is not closed by discovery, even when its iPad
  // disappears from the list.
  if (session.start_mode != wireless::WifiStartMode::ForEndpoint) {
    bool stays = false;
    if (ipad != nullptr) {
      const bool allow_busy = session.start_mode == wireless::WifiStartMode::AutomaticForRequestedPeer;
      stays = is_auto_connect_candidate(*ipad, allow_busy, domains());
      // An iPad may be busy because of this very PC. When the owner it advertises equals this PC's
      // short id the session stays; another owner, or no short id to compare with, ends it.
      if (!stays && advertises_busy(*ipad)) {
        auto pc = pc_short_id(domains().store_for(*ipad));
        stays = pc && ipad->presence->owner == *pc;
      }
    }
    if (!stays) {
      close_session();
      return;
    }
  }

  // Without endpoints there is nowhere to move to, and a busy advertisement does not redirect the
  // session.
  if (ipad == nullptr || ipad->endpoints.empty() || advertises_busy(*ipad))
    return;
  if (shares_a_port(*ipad, session.service))
    return;
  // The record must follow the move, since the next snapshot is compared with it. With the session
  // on port 5000 and the iPad now on 5001, one update is sent; the next snapshot with 5001 shares
  // the port and sends none.
  session.service = *ipad;
  tell(session.commands, SessionCommand{SessionCommand::UpdateService{*ipad}});
}

// Dropping the holds lets an iPad that was disconnected by hand be chosen again. The session
// itself is not touched here.
void WifiManager::refresh_discovery() {
  holds_.clear();
  services_.clear();
  access_denied_ = false;
  if (production_browser_)
    restart_browser(*production_browser_);
  if (lab_browser_)
    restart_browser(*lab_browser_);
}

// Wakes the browsers without discarding anything: unlike after a refresh, the current snapshots
// can still be taken.
void WifiManager::signal_browsers() {
  if (production_browser_)
    production_browser_->signal.notify_one();
  if (lab_browser_)
    lab_browser_->signal.notify_one();
}

// Replaces both earlier lists. If several devices are wired, the last one becomes the USB row.
void WifiManager::set_known_devices(std::span<const records::DeviceEntry> devices) {
  usb_row_.reset();
  bluetooth_.clear();
  for (const records::DeviceEntry& device : devices) {
    if (device.wired)
      usb_row_ = device;
    else
      bluetooth_.push_back(device);
  }
}

// Does nothing while a session exists, so an automatic choice cannot replace one. The index in the
// choice refers to services_ as it stands now, and the service is copied out of it. No Bluetooth
// twin is recorded, so a later disconnect_session() returns none.
void WifiManager::auto_connect(const std::optional<protocol::PeerId>& requested) {
  if (session_)
    return;
  const TrustDomains trust = domains();
  auto choice = choose_auto_connect(
      services_, requested, trust, holds_, clock_.steady_now(), [&](const DiscoveredService& service) {
        return matching_bluetooth_device(service, services_, trust, bluetooth_).has_value();
      });
  if (!choice)
    return;
  start_session(services_[choice->index], std::move(choice->endpoint), std::nullopt,
                static_cast<wireless::WifiStartMode>(choice->mode));
}

// Tries each iPad in list order by its Wi-Fi endpoint, then its stored endpoint, then its
// Bluetooth twin's id; the first iPad to match in any way wins. A failed store read counts as no
// match.
std::optional<DiscoveredService>
WifiManager::find_service_by_endpoint(const std::string& endpoint, std::span<const records::DeviceEntry> bluetooth) {
  const TrustDomains trust = domains();
  for (const DiscoveredService& service : services_) {
    if (wifi::session_endpoint(service) == endpoint)
      return service;
    if (auto peer = trust.store_for(service).peer(service.id); peer && *peer && (*peer)->endpoint == endpoint)
      return service;
    if (auto twin = matching_bluetooth_device(service, services_, trust, bluetooth); twin && twin->id == endpoint)
      return service;
  }
  return std::nullopt;
}

bool WifiManager::connect_endpoint(const std::string& endpoint, std::span<const records::DeviceEntry> bluetooth) {
  auto service = find_service_by_endpoint(endpoint, bluetooth);
  if (!service)
    return false;
  if (advertises_busy(*service)) {
    // Another PC holds an iPad that does not know this one: nothing to connect to.
    auto peer = domains().store_for(*service).peer(service->id);
    // A store that cannot be read is treated like one that does not know the iPad.
    if (!peer || !*peer)
      return false;
  }
  std::optional<std::string> twin;
  if (auto matched = matching_bluetooth_device(*service, services_, domains(), bluetooth))
    twin = matched->id;
  // The endpoint is kept exactly as the caller wrote it, so session_endpoint() reports that form
  // even when the iPad was found through its twin.
  return start_session(std::move(*service), endpoint, std::move(twin), wireless::WifiStartMode::ForEndpoint);
}

// Refuses an iPad under a reconnect hold, which connect_endpoint() does not check. An endpoint
// that matches no iPad falls through and fails there.
bool WifiManager::connect_preferred(const std::string& endpoint, std::span<const records::DeviceEntry> bluetooth) {
  if (auto service = find_service_by_endpoint(endpoint, bluetooth);
      service && holds_.holds(HoldKey{lab_of(*service), service->id}, clock_.steady_now()))
    return false;
  return connect_endpoint(endpoint, bluetooth);
}

// Looks in the production store only.
std::optional<std::string> WifiManager::bluetooth_twin_for_endpoint(const std::string& endpoint,
                                                                    std::span<const records::DeviceEntry> bluetooth) {
  return wifi::bluetooth_twin_for_endpoint(endpoint, *trust_, bluetooth);
}

bool WifiManager::start_session(DiscoveredService service, std::string endpoint,
                                std::optional<std::string> bluetooth_twin, wireless::WifiStartMode mode) {
  const bool lab = lab_of(service);
  // Both branches yield a copy, which the reference keeps alive until the function returns.
  const std::optional<wireless::WirelessIdentity>& identity =
      lab ? std::optional<wireless::WirelessIdentity>(lab_->identity) : identity_;
  // Checked before the running session is ended, so a start that cannot succeed leaves that
  // session in place.
  if (!identity) {
    spdlog::warn("[wifi] cannot connect to {}: this PC has no wireless identity", endpoint);
    return false;
  }

  follow_discovery_ = false;
  end_session(true);
  follow_discovery_ = true;
  // Raised before the spawn so that the new session's events carry a number no earlier session
  // had.
  ++generation_;

  // Unbounded, so a command is not refused for lack of room and the coordinator need not wait to
  // send one.
  auto [commands_tx, commands_rx] = channels::unbounded<SessionCommand>();
  auto trust_commit = std::make_shared<wireless::TrustCommitLock>();
  auto [ended_tx, ended_rx] = channels::watch(false);
  // The service is copied here because the session record below takes the original. The
  // trust-commit lock is shared by both sides, which lets a removal here exclude a commit in the
  // session.
  spawn_session_(wireless::WifiSessionStart{service, *identity, lab ? lab_->trust : trust_, std::move(commands_rx),
                                            trust_commit, mode, generation_, std::move(ended_tx)});
  session_.emplace(Session{std::move(service), std::move(endpoint), std::move(bluetooth_twin), std::move(commands_tx),
                           std::move(trust_commit), generation_, mode, std::move(ended_rx)});
  // Means that the session was spawned, not that the iPad has answered.
  return true;
}

// The returned record still owns the command sender, so the session's command channel closes when
// the caller lets go of it.
std::optional<WifiManager::Session> WifiManager::end_session(bool tell_it) {
  if (!session_)
    return std::nullopt;
  std::optional<Session> ended = std::move(session_);
  // Moving out of an optional leaves it engaged; without the reset has_session() would still be
  // true.
  session_.reset();
  if (tell_it)
    tell(ended->commands, SessionCommand{SessionCommand::CloseSession{}});
  // Its tasks go on for a moment (the link's Close and linger); only those still running are remembered.
  std::erase_if(ending_, [](const channels::WatchReceiver<bool>& tasks) { return tasks.borrow(); });
  ending_.push_back(ended->tasks_ended);
  return ended;
}

std::optional<std::uint64_t> WifiManager::session_generation() {
  return session_ ? std::optional(session_->generation) : std::nullopt;
}

std::optional<std::string> WifiManager::session_endpoint() {
  return session_ ? std::optional(session_->endpoint) : std::nullopt;
}

bool WifiManager::trust_removed() { return session_ && session_->trust_commit->trust_removed(); }

// Sets no reconnect hold, unlike disconnect_session(). The result tells whether there was a
// session to close.
bool WifiManager::close_session() {
  follow_discovery_ = false;
  return end_session(true).has_value();
}

std::optional<std::string> WifiManager::disconnect_session() {
  follow_discovery_ = false;
  // The session learns of its end from its closed command channel.
  auto ended = end_session(false);
  if (!ended)
    return std::nullopt;
  // The hold is keyed by domain and id, so the same iPad in the other domain is not held.
  holds_.hold(HoldKey{lab_of(ended->service), ended->service.id}, clock_.steady_now(), services_, lab_.has_value());
  // Empty also when a session was ended but had no twin, so it does not tell whether there was
  // one.
  return ended->bluetooth_twin;
}

// A late notice from a replaced session must not end its successor: with generation 5 running, a
// notice for 4 is ignored.
void WifiManager::session_ended(std::uint64_t generation) {
  if (!session_ || session_->generation != generation)
    return;
  follow_discovery_ = false;
  // Its tasks are ending by themselves; nothing to tell them.
  end_session(false);
}

// The iPad is taken from the peer id, else from the running session, else from the endpoint; a
// bare peer id means the production domain. When none of them leads to a stored peer, nothing is
// written and the call succeeds.
Result<void> WifiManager::record_wifi_disconnect(const std::optional<protocol::PeerId>& peer_id,
                                                 const std::optional<std::string>& endpoint) {
  protocol::PeerId id{};
  bool lab = false;
  if (peer_id) {
    id = *peer_id;
  } else if (session_) {
    id = session_->service.id;
    lab = lab_of(session_->service);
  } else if (!endpoint) {
    return {};
  } else if (auto named = protocol::endpoint_peer(*endpoint)) {
    lab = named->environment == protocol::WifiEnvironment::lab;
    if (lab && !lab_)
      return {};
    id = named->peer_id;
  } else {
    auto stored = TRY(trust_->peer_by_endpoint(*endpoint));
    if (!stored)
      return {};
    id = stored->peer_id;
  }

  // The lab store exists whenever `lab` is true: the endpoint branch checked lab_, and lab_of() is
  // given whether there is one.
  protocol::TrustStore& trust = lab ? *lab_->trust : *trust_;
  auto peer = TRY(trust.peer(id));
  if (!peer)
    return {};
  protocol::Wake wake = peer->wake;
  auto seen = std::find_if(services_.begin(), services_.end(), [&](const DiscoveredService& service) {
    return service.id == id && lab_of(service) == lab && service.presence;
  });
  // The wake the iPad advertises now is the one it must move past before it is connected automatically again.
  if (seen != services_.end() && !protocol::wake_ahead(peer->wake, seen->presence->wake))
    wake.value = seen->presence->wake;
  // Set even when the iPad is not listed at the moment; the stored wake value is then kept.
  wake.disconnected = true;
  return trust.set_peer_wake(*peer, wake);
}

bool WifiManager::answer_pairing(const std::string& attempt_id, bool accept) {
  // Checked before decoding because the copy below writes as many bytes as were decoded: 64 hex
  // digits give 32.
  if (attempt_id.size() != 64)
    return false;
  auto bytes = hex_decode(attempt_id);
  if (!bytes || !session_)
    return false;
  SessionCommand::PairingAnswer answer;
  std::copy(bytes->begin(), bytes->end(), answer.attempt_id.begin());
  answer.accept = accept;
  // True means only that the answer was queued for the session.
  return session_->commands.try_send(SessionCommand{answer}) == channels::TrySend::Sent;
}

// An endpoint that names a peer goes on to the removal even without a stored record; any other is
// looked up in the production store, and an unknown one returns an outcome with nothing removed.
Result<core::WifiForgetOutcome> WifiManager::forget_wifi_peer(const std::string& endpoint) {
  core::WifiForgetOutcome outcome;
  std::optional<protocol::StoredPeer> stored;
  if (auto named = protocol::endpoint_peer(endpoint)) {
    outcome.lab = named->environment == protocol::WifiEnvironment::lab;
    if (outcome.lab && !lab_)
      return fail(std::string(core::lab_trust_unavailable));
    outcome.peer_id = named->peer_id;
    stored = TRY((outcome.lab ? *lab_->trust : *trust_).peer(named->peer_id));
  } else {
    stored = TRY(trust_->peer_by_endpoint(endpoint));
    if (!stored)
      return outcome;
    outcome.peer_id = stored->peer_id;
  }
  const protocol::PeerId id = *outcome.peer_id;
  protocol::TrustStore& trust = outcome.lab ? *lab_->trust : *trust_;

  // Collects the names this iPad may be known by; the same one can appear twice, for example when
  // the session was started with the Wi-Fi endpoint.
  outcome.endpoints.push_back(outcome.lab ? protocol::wifi_lab_endpoint(id) : protocol::wifi_endpoint(id));
  if (stored && stored->endpoint)
    outcome.endpoints.push_back(*stored->endpoint);
  const bool session_peer = session_ && session_->service.id == id && lab_of(session_->service) == outcome.lab;
  if (session_peer)
    outcome.endpoints.push_back(session_->endpoint);

  if (session_peer)
    TRY_VOID(remove_peer_under_session(*session_, trust));
  else
    TRY_VOID(trust.remove_peer(id));
  outcome.removed = true;
  return outcome;
}

// Under the session's lock, so a trust the session is about to commit cannot outlive the removal.
Result<void> WifiManager::remove_peer_under_session(Session& session, protocol::TrustStore& trust) {
  // If the removal fails, the session keeps its twin and hears nothing. On success the session is
  // told but not ended here, and the twin is cleared so that a later disconnect does not return
  // it.
  TRY_VOID(session.trust_commit->remove_trust([&] { return trust.remove_peer(session.service.id); }));
  session.bluetooth_twin.reset();
  tell(session.commands, SessionCommand{SessionCommand::TrustRemoved{}});
  return {};
}

asio::awaitable<void> WifiManager::shutdown() {
  // The session goes first, told to close, and every session task is waited for: the runtime stops right after
  // the coordinator ends, and a task still suspended then would only be torn down with the runtime, its link never
  // closed. (The coordinator no longer reads its events by now; it has closed its channel, so the relays end too.)
  follow_discovery_ = false;
  end_session(true);
  // end_session() has just added the current session to this list, so one loop covers it and the
  // earlier ones. No session may be started or ended while this waits, because that changes the
  // list being walked.
  for (auto& tasks : ending_) {
    // False once the tasks were dropped without saying so: nothing of them is left either.
    while (!tasks.borrow()) {
      if (!co_await tasks.changed())
        break;
    }
  }
  ending_.clear();
  if (production_browser_) {
    auto browser = std::move(*production_browser_);
    // Emptied before the wait, so wifi_available() and discovery_changed() already treat the
    // browser as gone while its task winds down.
    production_browser_.reset();
    co_await stop_browser(std::move(browser));
  }
  if (lab_browser_) {
    auto browser = std::move(*lab_browser_);
    lab_browser_.reset();
    co_await stop_browser(std::move(browser));
  }
  services_.clear();
  holds_.clear();
}

} // namespace tessaline::wifi
