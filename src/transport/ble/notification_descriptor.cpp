#include "transport/ble/notification_descriptor.hpp"

#include <array>

#include <asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "transport/ble/gatt_checks.hpp"
#include "transport/ble/windows_operation.hpp"

namespace tessaline::ble {

asio::awaitable<TransportResult<void>> write_notification_descriptor(platform::GattDescriptor& descriptor,
                                                                     std::string_view name, std::uint16_t value,
                                                                     const RetireSignal& stop, const WorkerTime& time) {
  if (auto running = require_running(stop); !running)
    co_return running;
  const std::array<std::uint8_t, 2> bytes{static_cast<std::uint8_t>(value & 0xFF),
                                          static_cast<std::uint8_t>(value >> 8)};
  auto written = co_await run_windows_call(descriptor.write_value(bytes),
                                           fmt::format("writing Tessaline {} CCCD={}", name, value), stop, time);
  if (!written)
    co_return std::unexpected(written.error());
  co_return check_descriptor_write(*written, fmt::format("{} CCCD={}", name, value));
}

asio::awaitable<void> disable_notifications(platform::GattDescriptor& descriptor, std::string_view name,
                                            const RetireSignal& stop, const WorkerTime& time) {
  auto disabled = co_await write_notification_descriptor(descriptor, name, notifications_off, stop, time);
  if (disabled)
    spdlog::debug("[bluetooth] disabled {} notifications", name);
  else
    spdlog::debug("[bluetooth] could not disable {} notifications: {}", name, disabled.error().message());
}

asio::awaitable<void> disable_both_notifications(platform::GattDescriptor& event, platform::GattDescriptor& control,
                                                 const RetireSignal& stop, const WorkerTime& time) {
  using namespace asio::experimental::awaitable_operators;
  co_await (disable_notifications(event, "event", stop, time) && disable_notifications(control, "control", stop, time));
}

} // namespace tessaline::ble
