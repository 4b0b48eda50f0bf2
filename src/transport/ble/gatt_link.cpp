#include "transport/ble/gatt_link.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "support/channels/oneshot.hpp"
#include "support/channels/select.hpp"
#include "transport/ble/discovery_round.hpp"
#include "transport/ble/gatt_checks.hpp"
#include "transport/ble/notification_descriptor.hpp"
#include "transport/ble/windows_operation.hpp"

namespace tessaline::ble {

namespace {

using namespace std::chrono_literals;

constexpr auto cleanup_limit = 300ms;

// The one element of a discovered list; none or several mean the device does not have what the app serves.
template <typename T>
TransportResult<std::shared_ptr<T>> exactly_one(platform::GattListResult<T>& found, std::string_view what,
                                                std::string_view missing) {
  if (auto status = check_gatt_status(found.status, what); !status)
    return std::unexpected(status.error());
  if (found.items.size() != 1)
    return transport::transport_error(std::string(missing));
  return std::move(found.items.front());
}

asio::awaitable<TransportResult<std::shared_ptr<platform::GattCharacteristic>>>
discover_characteristic(platform::GattService& service, std::string_view name, platform::BluetoothUuid uuid,
                        const RetireSignal& stop, const WorkerTime& time) {
  auto found = co_await run_windows_call(service.characteristics_for_uuid(uuid),
                                         fmt::format("discovering the Tessaline {} characteristic", name), stop, time);
  if (!found)
    co_return std::unexpected(found.error());
  co_return exactly_one(*found, "characteristic discovery",
                        fmt::format("Tessaline Bluetooth {} characteristic was not found", name));
}

asio::awaitable<TransportResult<void>>
prepare_notification_descriptor(NotifySubscription& subscription, const RetireSignal& stop, const WorkerTime& time) {
  auto found = co_await run_windows_call(
      subscription.characteristic->descriptors_for_uuid(notification_descriptor_uuid),
      fmt::format("discovering the Tessaline {} notification descriptor", subscription.name), stop, time);
  if (!found)
    co_return std::unexpected(found.error());
  auto descriptor =
      exactly_one(*found, "notification descriptor discovery",
                  fmt::format("Tessaline Bluetooth {} notification descriptor was not found", subscription.name));
  if (!descriptor)
    co_return std::unexpected(descriptor.error());
  subscription.descriptor = std::move(*descriptor);
  co_return co_await write_notification_descriptor(*subscription.descriptor, subscription.name, notifications_off, stop,
                                                   time);
}

asio::awaitable<TransportResult<void>> enable_notifications(NotifySubscription& subscription, NotificationRoute route,
                                                            const RetireSignal& stop, const WorkerTime& time) {
  auto token = subscription.characteristic->add_value_changed(notification_handler(std::move(route)));
  if (!token)
    co_return windows_failure(token.error());
  subscription.value_changed = *token;
  co_return co_await write_notification_descriptor(*subscription.descriptor, subscription.name, notifications_on, stop,
                                                   time);
}

// Both descriptors prepared and written 0, then each handler registered and its descriptor written 1, the event
// characteristic first at every stage.
asio::awaitable<TransportResult<void>> subscribe_both(GattLink& link, const GattLinkSenders& senders,
                                                      const RetireSignal& stop, const WorkerTime& time) {
  // Named steps and routes: no temporary lives across a suspension.
  auto prepared = co_await prepare_notification_descriptor(link.event, stop, time);
  if (!prepared)
    co_return prepared;
  prepared = co_await prepare_notification_descriptor(link.control, stop, time);
  if (!prepared)
    co_return prepared;
  NotificationRoute event_route{senders.control, senders.input};
  auto enabled = co_await enable_notifications(link.event, std::move(event_route), stop, time);
  if (!enabled)
    co_return enabled;
  NotificationRoute control_route{senders.control, std::nullopt};
  co_return co_await enable_notifications(link.control, std::move(control_route), stop, time);
}

// Pen input wants short connection intervals; a radio that cannot ask for them still serves the session.
void request_throughput(GattLink& link) {
  auto request = link.device->request_throughput_connection();
  if (!request) {
    spdlog::warn("[bluetooth] throughput connection request unavailable: {}", request.error().text);
    return;
  }
  link.preferred_connection = std::move(*request);
  if (!spdlog::should_log(spdlog::level::debug))
    return;
  auto status = link.preferred_connection->status();
  spdlog::debug("[bluetooth] throughput connection request status: {}",
                status ? fmt::format("Ok(BluetoothLEPreferredConnectionParametersRequestStatus({}))",
                                     static_cast<unsigned>(*status))
                       : fmt::format("Err({})", status.error().text));
}

asio::awaitable<TransportResult<void>> build_link(GattLink& link, platform::BluetoothRadio& radio,
                                                  GattLinkTarget target, const RetireSignal& stop,
                                                  const WorkerTime& time, const GattLinkSenders& senders) {
  auto device = co_await run_windows_call(radio.device_from_address(target.address, target.address_type),
                                          "opening the iPad Bluetooth device", stop, time);
  if (!device)
    co_return std::unexpected(device.error());
  link.device = std::move(*device);

  auto identity = stable_identity(*link.device);
  if (!identity)
    co_return std::unexpected(identity.error());
  link.peer_identity = std::move(*identity);
  spdlog::debug("[bluetooth] endpoint opened; discovering GATT service");

  auto registered = link.device->add_connection_status_changed(connection_status_handler(link.device, senders.control));
  if (!registered)
    co_return windows_failure(registered.error());
  link.connection_status = *registered;

  auto services = co_await run_windows_call(link.device->services_for_uuid(companion_service_uuid),
                                            "discovering the Tessaline Bluetooth service", stop, time);
  if (!services)
    co_return std::unexpected(services.error());
  if (auto status = check_gatt_status(services->status, "service discovery"); !status)
    co_return status;
  spdlog::debug("[bluetooth] GATT service discovered");
  auto service = exactly_one(*services, "service discovery", service_not_found_text);
  if (!service)
    co_return std::unexpected(service.error());
  link.service = std::move(*service);

  auto event = co_await discover_characteristic(*link.service, "event", event_characteristic_uuid, stop, time);
  if (!event)
    co_return std::unexpected(event.error());
  auto control = co_await discover_characteristic(*link.service, "control", control_characteristic_uuid, stop, time);
  if (!control)
    co_return std::unexpected(control.error());
  spdlog::debug("[bluetooth] event and control characteristics discovered");
  link.event.characteristic = std::move(*event);
  link.control.characteristic = std::move(*control);

  auto subscribed = co_await subscribe_both(link, senders, stop, time);
  if (!subscribed) {
    co_await unsubscribe_notifications(link, stop, time);
    co_return subscribed;
  }
  spdlog::info("[bluetooth] uncached GATT discovery and both CCCD subscriptions complete");
  request_throughput(link);
  co_return TransportResult<void>{};
}

void release_subscription(NotifySubscription& subscription) {
  if (subscription.value_changed && subscription.characteristic)
    (void)subscription.characteristic->remove_value_changed(*subscription.value_changed);
  subscription.value_changed.reset();
  subscription.characteristic.reset();
  subscription.descriptor.reset();
}

// One unsubscribe write in flight: its completion arrives on `done`.
struct PendingWrite {
  platform::RadioOperationPtr<platform::GattWriteResult> operation;
  channels::OneshotReceiver<platform::RadioResult<platform::GattWriteResult>> done;
  bool finished = false;
};

std::optional<PendingWrite> start_unsubscribe(NotifySubscription& subscription) {
  static constexpr std::array<std::uint8_t, 2> off{0x00, 0x00};
  auto started = subscription.descriptor->write_value(off);
  if (!started) {
    spdlog::debug("[bluetooth] could not disable {} notifications: {}", subscription.name, started.error().text);
    return std::nullopt;
  }
  auto [sender, receiver] = channels::oneshot<platform::RadioResult<platform::GattWriteResult>>();
  auto owned =
      std::make_shared<channels::OneshotSender<platform::RadioResult<platform::GattWriteResult>>>(std::move(sender));
  PendingWrite pending{std::move(*started), std::move(receiver), false};
  // A handler the radio cannot take leaves nothing to wait for.
  if (!pending.operation->set_completed(
          [owned = std::move(owned)](platform::RadioResult<platform::GattWriteResult> outcome) {
            owned->send(std::move(outcome));
          }))
    pending.finished = true;
  return pending;
}

bool poll_finished(std::optional<PendingWrite>& write) {
  if (!write || write->finished)
    return true;
  if (write->done.poll())
    write->finished = true;
  return write->finished;
}

} // namespace

asio::awaitable<TransportResult<GattLink>> open_gatt_link(platform::BluetoothRadio& radio, GattLinkTarget target,
                                                          const RetireSignal& stop, const WorkerTime& time,
                                                          GattLinkSenders senders) {
  GattLink link;
  auto built = co_await build_link(link, radio, target, stop, time, senders);
  if (!built) {
    release_gatt_link(link);
    co_return std::unexpected(built.error());
  }
  co_return link;
}

asio::awaitable<void> unsubscribe_notifications(GattLink& link, const RetireSignal& stop, const WorkerTime& time) {
  const SteadyTime limit = time.now() + cleanup_limit;
  if (time.now() < clamp_to_retire_deadline(limit, stop)) {
    std::optional<PendingWrite> event;
    std::optional<PendingWrite> control;
    if (link.event.descriptor && time.now() < clamp_to_retire_deadline(limit, stop))
      event = start_unsubscribe(link.event);
    if (link.control.descriptor && time.now() < clamp_to_retire_deadline(limit, stop))
      control = start_unsubscribe(link.control);

    RetireSignal watch = stop;
    (void)watch.borrow_and_update();
    auto executor = co_await asio::this_coro::executor;
    Alarm alarm = time.alarm_at(executor, clamp_to_retire_deadline(limit, stop));
    for (;;) {
      const bool both = poll_finished(event) & poll_finished(control);
      if (both)
        break;
      // A stop that comes during the wait may bring its deadline nearer.
      if (watch.poll())
        alarm = time.alarm_at(executor, clamp_to_retire_deadline(limit, stop));
      if (alarm.poll()) {
        if (event && !event->finished)
          (void)event->operation->cancel();
        if (control && !control->finished)
          (void)control->operation->cancel();
        spdlog::warn("[bluetooth] notification unsubscribe exceeded the cleanup deadline");
        break;
      }
      if (event && !event->finished && control && !control->finished)
        co_await channels::wait_until_any_ready(event->done, control->done, watch, alarm);
      else if (event && !event->finished)
        co_await channels::wait_until_any_ready(event->done, watch, alarm);
      else
        co_await channels::wait_until_any_ready(control->done, watch, alarm);
    }
  }
  release_gatt_link(link);
}

void release_gatt_link(GattLink& link) {
  release_subscription(link.event);
  release_subscription(link.control);
  link.preferred_connection.reset();
  if (link.device && link.connection_status)
    (void)link.device->remove_connection_status_changed(*link.connection_status);
  link.connection_status.reset();
  if (link.service)
    (void)link.service->close();
  link.service.reset();
  if (link.device)
    (void)link.device->close();
  link.device.reset();
  link.peer_identity.clear();
}

} // namespace tessaline::ble
