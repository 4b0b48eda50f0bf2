#include "app/core/coordinator_state.hpp"

#include "support/coroutine_frames.hpp"

#include <spdlog/spdlog.h>

#include "app/core/connection_status.hpp"
#include "app/core/wifi_schedule.hpp"
#include "injector/finger_gesture.hpp"
#include "support/overloaded.hpp"

namespace tessaline::core {

// False once the coordinator is to end (Shutdown, answered after everything stopped).
asio::awaitable<bool> Coordinator::handle_command(CoordinatorCommand command) {
  using C = CoordinatorCommand;
  // The commands that must wait for the transports are awaited here; the others are plain steps, and the visit
  // fails to compile for a command kind that none of them takes.
  if (std::holds_alternative<C::StopUsb>(command.variant)) {
    co_await stop_usb();
    co_return true;
  }
  // The settings window posted a request or saved a setting: the request is read and carried out now, and the
  // configuration looked at, so a switch turned off on the page takes effect at once. The 500 ms tick stays where
  // it was, and its Bluetooth retry with it.
  if (std::holds_alternative<C::ControlInbox>(command.variant)) {
    co_await poll_control_inbox();
    look_at_config_file();
    co_return true;
  }
  if (auto* apply = std::get_if<C::ApplyUpdate>(&command.variant)) {
    apply_update(*apply);
    co_return true;
  }
  if (auto* shutdown = std::get_if<C::Shutdown>(&command.variant)) {
    co_await stop_everything(true);
    (void)shutdown->acknowledgement.send(Signal{});
    co_return false;
  }
  std::visit(Overloaded{
                 [&](C::SelectDevice& select) {
                   pending_tray_request_ = PendingTrayRequest{select.time, false, std::move(select.device_id)};
                 },
                 [&](C::ReconnectLast& reconnect) {
                   pending_tray_request_ = PendingTrayRequest{reconnect.time, true, std::nullopt};
                 },
                 [&](C::SetPencilMode& mode) { set_pencil_mode(mode.mode); },
                 [&](C::DisplayChanged&) { display_changed_now(); },
                 [](C::ControlInbox&) {},
                 [](C::StopUsb&) {},
                 [](C::Shutdown&) {},
                 [](C::ApplyUpdate&) {},
             },
             command.variant);
  co_return true;
}

// Tray requests are carried out on the fast tick, so a burst of them yields only the last. A chosen iPad is looked up
// in the record and started only when it may be now, as a choice in the settings window is: the cable connects by
// itself, a Wi-Fi iPad through the Wi-Fi manager, any other as the Bluetooth selection.
asio::awaitable<void> Coordinator::take_pending_tray_request() {
  if (!pending_tray_request_)
    co_return;
  auto request = std::move(*pending_tray_request_);
  pending_tray_request_.reset();
  std::optional<std::string> target = request.device_id;
  std::optional<records::TransportKind> connected_transport;
  bool may = false;
  bool on_cable = false;
  {
    auto status = records::lock_status(*inputs_.status);
    if (!status)
      co_return;
    const auto& record = **status;
    if (request.reconnect_last)
      target = record.reconnect_target;
    if (record.connected)
      connected_transport = record.transport;
    if (target) {
      may = records::may_connect_to(record, *target);
      on_cable = record.usb_attachment && record.usb_attachment->entry_id == *target;
    }
  }
  if (!request.reconnect_last && !target) {
    co_await disconnect_for_tray(connected_transport);
    co_return;
  }
  if (!target)
    co_return; // no paired iPad to reconnect
  if (!may) {
    spdlog::info("[tray] ignored the choice of {}: a connection to it may not start now", *target);
    co_return;
  }
  if (on_cable)
    co_return;
  // A Wi-Fi iPad is connected as the preferred one when Wi-Fi sees it; otherwise, like any other wireless device,
  // it becomes the Bluetooth selection.
  if (is_wifi_device_id(*target) && links_.wifi->connect_preferred(*target, bluetooth_rows(known_devices_)))
    co_return;
  if (auto selected = links_.bluetooth->transport->select_device(*target); !selected)
    spdlog::warn("[bluetooth] failed to update device selection: {}", selected.error().message());
}

// Disconnect ends the connection the record shows; with none there is nothing to end.
asio::awaitable<void> Coordinator::disconnect_for_tray(std::optional<records::TransportKind> transport) {
  if (!transport)
    co_return;
  switch (*transport) {
  case records::TransportKind::Usb:
    co_await end_cable_session();
    spdlog::info("[tray] ended the cable session");
    break;
  case records::TransportKind::Bluetooth:
    if (auto cleared = links_.bluetooth->transport->clear_device_selection(); !cleared)
      spdlog::warn("[bluetooth] failed to update device selection: {}", cleared.error().message());
    break;
  case records::TransportKind::Wifi:
    end_wifi_session(*links_.wifi);
    break;
  }
  status_.update();
}

// The tray stops waiting for the answer after a while; an answer it no longer takes is a refusal, and the
// coordinator goes on as before. A delivered answer lets go of held input: the tray now ends, and the Shutdown
// that follows stops the rest.
void Coordinator::apply_update(CoordinatorCommand::ApplyUpdate& command) {
  if (!command.reply.send(Signal{})) {
    spdlog::info("[update] the tray gave up on the update hand-over; the receiver keeps running");
    return;
  }
  spdlog::info("[update] handing the installation over to the updater");
  if (injector_)
    release_held_input(true);
}

void Coordinator::on_clutch(ClutchMessage engaged) { run(injector::set_clutch(input_.finger, engaged)); }

} // namespace tessaline::core
