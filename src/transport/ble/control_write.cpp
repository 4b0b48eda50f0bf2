#include "transport/ble/control_write.hpp"

#include <vector>

#include <asio/this_coro.hpp>

#include "transport/ble/gatt_checks.hpp"
#include "transport/ble/windows_operation.hpp"

namespace tessaline::ble {

asio::awaitable<TransportResult<void>> write_control_message(platform::GattCharacteristic& control, std::uint8_t kind,
                                                             std::span<const std::uint8_t> payload,
                                                             platform::GattWriteOption option, const RetireSignal& stop,
                                                             const WorkerTime& time) {
  std::vector<std::uint8_t> value;
  value.reserve(payload.size() + 1);
  value.push_back(kind);
  value.insert(value.end(), payload.begin(), payload.end());
  const SteadyTime retry_limit = time.now() + busy_retry_limit;
  const auto executor = co_await asio::this_coro::executor;
  for (;;) {
    if (stop.borrow())
      co_return transport::transport_error(std::string(transport_stopped_text));
    auto started = control.write_value(value, option);
    if (!started) {
      if (started.error().code == platform::radio_busy_code && time.now() < retry_limit) {
        Alarm pause = time.alarm_after(executor, busy_retry_pause);
        co_await pause.wait();
        continue;
      }
      co_return windows_failure(started.error());
    }
    auto written =
        co_await run_windows_operation(std::move(*started), std::string(control_write_description), stop, time);
    if (!written)
      co_return std::unexpected(written.error());
    co_return check_gatt_status(written->status, "control write");
  }
}

} // namespace tessaline::ble
