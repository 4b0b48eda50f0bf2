#include "app/core/control_requests.hpp"

#include "support/coroutine_frames.hpp"

#include <spdlog/spdlog.h>

namespace tessaline::core {
namespace {

using namespace records::command;

// What the record showed when the request is looked at.
struct Shown {
  std::uint64_t revision = 0;
  std::optional<records::TransportKind> transport;
  std::optional<std::string> pending_device;
  std::optional<std::string> pairing_attempt_id;
  std::optional<std::string> wireless_device_id;
  bool connected = false;
};

std::optional<Shown> shown(records::SharedStatus& status) {
  auto record = records::lock_status(status);
  if (!record)
    return std::nullopt;
  const auto& r = **record;
  return Shown{r.connection_revision, r.transport,          r.pending_device,
               r.pairing_attempt_id,  r.wireless_device_id, r.connected};
}

bool same_revision(const Shown& now, std::uint64_t revision, std::string_view command) {
  if (now.revision == revision)
    return true;
  spdlog::info("[control] ignored {} for connection revision {} (now {})", command, revision, now.revision);
  return false;
}

template <typename Change> void change_record(records::SharedStatus& status, Change&& change) {
  if (auto record = records::lock_status(status))
    change(**record);
}

// One request as it is carried out: what the record showed when it was looked at, and where it acts.
struct Carrying {
  const records::ControlRequest& request;
  records::SharedStatus& status;
  ControlActions& actions;
  const Shown& now;
  std::string_view name; // the command's name, for the log
};

asio::awaitable<void> forget(const std::string& endpoint, Carrying& at) {
  auto error = co_await at.actions.forget(endpoint);
  if (error)
    spdlog::warn("[control] failed to forget {}: {}", endpoint, *error);
  change_record(at.status, [&](records::StatusRecord& record) {
    record.forget_result = records::ForgetResult{at.request.time, std::move(error)};
  });
}

// The pairing request acts on the attempt the record shows, through the link that runs it.
bool on_pairing_attempt(const Shown& now, const std::string& attempt_id, std::string_view command) {
  if (now.pairing_attempt_id != attempt_id || !now.transport) {
    spdlog::info("[control] ignored {} for a pairing attempt that is not running", command);
    return false;
  }
  return true;
}

// The iPad whose cable session the user ended, selected by its row: it is reconnected over its cable.
bool paused_cable_named(const records::StatusRecord& record, const std::string& id) {
  const auto& cable = record.usb_attachment;
  return cable && cable->entry_id == id && cable->state == records::WiredState::Disconnected;
}

// What each command does, one step per command; a command without one fails to compile at the visit below.
asio::awaitable<void> act(const SelectForRevision& c, Carrying& at) {
  if (!same_revision(at.now, c.connection_revision, at.name))
    co_return;
  bool may = false;
  bool paused = false;
  if (auto record = records::lock_status(at.status)) {
    may = records::may_connect_to(**record, c.id);
    paused = paused_cable_named(**record, c.id);
  }
  if (!may)
    co_await at.actions.defer_selection(at.request);
  else if (paused)
    co_await at.actions.reconnect_cable();
  else if (at.actions.wifi_lists(c.id))
    co_await at.actions.connect_wifi(c.id);
  else
    co_await at.actions.select_bluetooth_device(c.id);
}

asio::awaitable<void> act(const CancelPending& c, Carrying& at) {
  if (!same_revision(at.now, c.connection_revision, at.name) || at.now.pending_device != c.id)
    co_return;
  if (!at.actions.wifi_lists(c.id))
    co_await at.actions.clear_bluetooth_device();
  change_record(at.status, [](records::StatusRecord& record) { record.pending_device.reset(); });
}

asio::awaitable<void> act(const DisconnectForRevision& c, Carrying& at) {
  if (same_revision(at.now, c.connection_revision, at.name) && at.now.transport)
    co_await at.actions.disconnect(*at.now.transport);
}

asio::awaitable<void> act(const ForgetForRevision& c, Carrying& at) {
  if (!same_revision(at.now, c.connection_revision, at.name))
    co_return;
  if (!at.now.wireless_device_id) {
    spdlog::info("[control] ignored {}: no connected iPad to forget", at.name);
    co_return;
  }
  co_await forget(*at.now.wireless_device_id, at);
}

asio::awaitable<void> act(const DisconnectBluetooth&, Carrying& at) { co_await at.actions.clear_bluetooth_device(); }

asio::awaitable<void> act(const SelectBluetoothDevice& c, Carrying& at) {
  co_await at.actions.select_bluetooth_device(c.id);
}

asio::awaitable<void> act(const RetryTransports&, Carrying& at) { co_await at.actions.retry_transports(); }

asio::awaitable<void> act(const Rescan&, Carrying& at) { co_await at.actions.refresh_discovery(); }

asio::awaitable<void> act(const RefreshDiscoveryForRevision& c, Carrying& at) {
  if (same_revision(at.now, c.connection_revision, at.name))
    co_await at.actions.refresh_discovery();
}

asio::awaitable<void> act(const RetryTransportsForRevision& c, Carrying& at) {
  if (same_revision(at.now, c.connection_revision, at.name))
    co_await at.actions.retry_transports();
}

asio::awaitable<void> act(const ConfirmPairing&, Carrying&) {
  spdlog::warn("[control] ignored a pairing confirmation that names no attempt");
  co_return;
}

asio::awaitable<void> act(const CancelPairing&, Carrying& at) {
  if (at.now.pairing_attempt_id && at.now.transport)
    co_await at.actions.cancel_pairing(*at.now.transport, *at.now.pairing_attempt_id);
}

asio::awaitable<void> act(const ConfirmPairingForAttempt& c, Carrying& at) {
  if (!on_pairing_attempt(at.now, c.attempt_id, at.name))
    co_return;
  co_await at.actions.confirm_pairing(*at.now.transport, c.attempt_id);
  change_record(at.status, [](records::StatusRecord& record) { record.pairing_confirmed_on_windows = true; });
}

asio::awaitable<void> act(const CancelPairingForAttempt& c, Carrying& at) {
  if (on_pairing_attempt(at.now, c.attempt_id, at.name))
    co_await at.actions.cancel_pairing(*at.now.transport, c.attempt_id);
}

asio::awaitable<void> act(const ForgetDevice& c, Carrying& at) { co_await forget(c.endpoint, at); }

asio::awaitable<void> act(const PublishUpdateState& c, Carrying& at) {
  change_record(at.status, [&](records::StatusRecord& record) { record.update_state = c.state; });
  co_return;
}

} // namespace

asio::awaitable<void> carry_out_control_request(const records::ControlRequest& request, records::SharedStatus& status,
                                                ControlActions& actions) {
  const auto now = shown(status);
  if (!now) {
    spdlog::warn("[control] ignored a Settings command: connection status lock is poisoned");
    co_return;
  }
  Carrying at{request, status, actions, *now, records::control_command_name(request.command)};
  // Named, not a temporary: g++ 12 destroys temporaries of an awaited expression twice.
  auto step = std::visit([&at](const auto& command) { return act(command, at); }, request.command);
  co_await std::move(step);
}

} // namespace tessaline::core
