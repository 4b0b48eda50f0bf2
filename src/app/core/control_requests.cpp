#include "app/core/control_requests.hpp"

#include <spdlog/spdlog.h>

#include "support/overloaded.hpp"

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

void forget(const std::string& endpoint, const records::ControlRequest& request, records::SharedStatus& status,
            ControlActions& actions) {
  auto error = actions.forget(endpoint);
  if (error)
    spdlog::warn("[control] failed to forget {}: {}", endpoint, *error);
  change_record(status, [&](records::StatusRecord& record) {
    record.forget_result = records::ForgetResult{request.time, std::move(error)};
  });
}

// The pairing request acts on the attempt the record shows, through the link that runs it.
template <typename Act>
void on_pairing_attempt(const Shown& now, const std::string& attempt_id, std::string_view command, Act&& act) {
  if (now.pairing_attempt_id != attempt_id || !now.transport) {
    spdlog::info("[control] ignored {} for a pairing attempt that is not running", command);
    return;
  }
  act(*now.transport);
}

// The iPad whose cable session the user ended, selected by its row: it is reconnected over its cable.
bool paused_cable_named(const records::StatusRecord& record, const std::string& id) {
  const auto& cable = record.usb_attachment;
  return cable && cable->entry_id == id && cable->state == records::WiredState::Disconnected;
}

} // namespace

void carry_out_control_request(const records::ControlRequest& request, records::SharedStatus& status,
                               ControlActions& actions) {
  const auto now = shown(status);
  if (!now) {
    spdlog::warn("[control] ignored a Settings command: connection status lock is poisoned");
    return;
  }
  const std::string_view name = records::control_command_name(request.command);
  std::visit(Overloaded{
                 [&](const SelectForRevision& c) {
                   if (!same_revision(*now, c.connection_revision, name))
                     return;
                   bool may = false;
                   bool paused = false;
                   if (auto record = records::lock_status(status)) {
                     may = records::may_connect_to(**record, c.id);
                     paused = paused_cable_named(**record, c.id);
                   }
                   if (!may) {
                     actions.defer_selection(request);
                     return;
                   }
                   if (paused) {
                     actions.reconnect_cable();
                     return;
                   }
                   if (actions.wifi_lists(c.id))
                     actions.connect_wifi(c.id);
                   else
                     actions.select_bluetooth_device(c.id);
                 },
                 [&](const CancelPending& c) {
                   if (!same_revision(*now, c.connection_revision, name) || now->pending_device != c.id)
                     return;
                   if (!actions.wifi_lists(c.id))
                     actions.select_bluetooth_device(std::nullopt);
                   change_record(status, [](records::StatusRecord& record) { record.pending_device.reset(); });
                 },
                 [&](const DisconnectForRevision& c) {
                   if (same_revision(*now, c.connection_revision, name) && now->transport)
                     actions.disconnect(*now->transport);
                 },
                 [&](const ForgetForRevision& c) {
                   if (!same_revision(*now, c.connection_revision, name))
                     return;
                   if (!now->wireless_device_id) {
                     spdlog::info("[control] ignored {}: no connected iPad to forget", name);
                     return;
                   }
                   forget(*now->wireless_device_id, request, status, actions);
                 },
                 [&](const DisconnectBluetooth&) { actions.select_bluetooth_device(std::nullopt); },
                 [&](const SelectBluetoothDevice& c) { actions.select_bluetooth_device(c.id); },
                 [&](const RetryTransports&) { actions.retry_transports(); },
                 [&](const Rescan&) { actions.refresh_discovery(); },
                 [&](const RefreshDiscoveryForRevision& c) {
                   if (same_revision(*now, c.connection_revision, name))
                     actions.refresh_discovery();
                 },
                 [&](const RetryTransportsForRevision& c) {
                   if (same_revision(*now, c.connection_revision, name))
                     actions.retry_transports();
                 },
                 [&](const ConfirmPairing&) {
                   spdlog::warn("[control] ignored a pairing confirmation that names no attempt");
                 },
                 [&](const CancelPairing&) {
                   if (now->pairing_attempt_id && now->transport)
                     actions.cancel_pairing(*now->transport, *now->pairing_attempt_id);
                 },
                 [&](const ConfirmPairingForAttempt& c) {
                   on_pairing_attempt(*now, c.attempt_id, name, [&](records::TransportKind transport) {
                     actions.confirm_pairing(transport, c.attempt_id);
                     change_record(status,
                                   [](records::StatusRecord& record) { record.pairing_confirmed_on_windows = true; });
                   });
                 },
                 [&](const CancelPairingForAttempt& c) {
                   on_pairing_attempt(*now, c.attempt_id, name, [&](records::TransportKind transport) {
                     actions.cancel_pairing(transport, c.attempt_id);
                   });
                 },
                 [&](const ForgetDevice& c) { forget(c.endpoint, request, status, actions); },
                 [&](const PublishUpdateState& c) {
                   change_record(status, [&](records::StatusRecord& record) { record.update_state = c.state; });
                 },
             },
             request.command);
}

} // namespace tessaline::core
