#include "app/core/coordinator_state.hpp"

// g++ 12 inlines Asio's frame allocator into these coroutines and then reports its own matching operator new and
// delete as mismatched (a known false positive of that compiler).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <spdlog/spdlog.h>

#include "app/core/wifi_schedule.hpp"
#include "injector/finger_gesture.hpp"
#include "support/overloaded.hpp"

namespace tessaline::core {

// False once the coordinator is to end (Shutdown, answered after everything stopped).
asio::awaitable<bool> Coordinator::handle_command(CoordinatorCommand command) {
  using C = CoordinatorCommand;
  // The two commands that must wait for the transports are awaited here; the others are plain steps, and the
  // visit fails to compile for a command kind that none of them takes.
  if (std::holds_alternative<C::StopUsb>(command.variant)) {
    co_await stop_usb();
    co_return true;
  }
  if (auto* shutdown = std::get_if<C::Shutdown>(&command.variant)) {
    co_await stop_everything(true);
    (void)shutdown->acknowledgement.send(Signal{});
    co_return false;
  }
  std::visit(Overloaded{
                 [&](C::TrayConnect& connect) {
                   pending_tray_request_ = PendingTrayRequest{connect.time, true, std::move(connect.device), {}, {}};
                 },
                 [&](C::TrayRequest& request) {
                   PendingTrayRequest pending{request.time, false, std::nullopt, {}, {}};
                   if (auto status = records::lock_status(*inputs_.status)) {
                     pending.shown_device = (*status)->device_name;
                     pending.shown_transport = (*status)->transport;
                   }
                   pending_tray_request_ = std::move(pending);
                 },
                 [&](C::SetPencilMode& mode) { set_pencil_mode(mode.mode); },
                 [&](C::DisplayChanged&) { display_changed_now(); },
                 [&](C::ControlInbox&) { loop_.slow_tick.due = clock_.steady_now(); },
                 [](C::StopUsb&) {},
                 [](C::Shutdown&) {},
             },
             command.variant);
  co_return true;
}

// Tray requests are carried out on the fast tick, so a burst of them yields only the last. The cable connects by
// itself; a Wi-Fi iPad from the menu is connected as the preferred one when Wi-Fi sees it, and otherwise (like any
// other wireless device) becomes the Bluetooth selection.
void Coordinator::take_pending_tray_request() {
  if (!pending_tray_request_)
    return;
  auto request = std::move(*pending_tray_request_);
  pending_tray_request_.reset();
  if (request.connect && request.device && !request.device->wired && is_wifi_device_id(request.device->id)) {
    if (links_.wifi->connect_preferred(request.device->id, bluetooth_rows(known_devices_)))
      return;
  }
  if (request.connect && request.device && !request.device->wired) {
    if (auto selected = links_.bluetooth->transport->select_device(request.device->id); !selected)
      spdlog::warn("[bluetooth] failed to update device selection: {}", selected.error().message());
  }
}

void Coordinator::on_clutch(ClutchMessage engaged) { run(injector::set_clutch(input_.finger, engaged)); }

} // namespace tessaline::core
