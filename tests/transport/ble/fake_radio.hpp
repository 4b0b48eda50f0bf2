#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/bluetooth_radio.hpp"

namespace tessaline::ble::testing {

// One radio operation the test completes by hand.
template <typename T> struct FakeOperationState {
  std::mutex mutex;
  std::function<void(platform::RadioResult<T>)> handler;
  std::optional<platform::RadioError> registration_error;
  bool cancelled = false;
  bool released = false;

  bool registered() {
    std::lock_guard hold(mutex);
    return static_cast<bool>(handler);
  }
  // Runs the handler as the radio's thread would; false when there was none.
  bool complete(platform::RadioResult<T> outcome) {
    std::function<void(platform::RadioResult<T>)> run;
    {
      std::lock_guard hold(mutex);
      run = std::move(handler);
      handler = nullptr;
    }
    if (!run)
      return false;
    run(std::move(outcome));
    return true;
  }
  // The radio lets go of the handler without calling it.
  void drop_handler() {
    std::function<void(platform::RadioResult<T>)> dropped;
    std::lock_guard hold(mutex);
    dropped = std::move(handler);
    handler = nullptr;
  }
};

template <typename T> class FakeOperation final : public platform::RadioOperation<T> {
public:
  explicit FakeOperation(std::shared_ptr<FakeOperationState<T>> state) : state_(std::move(state)) {}
  ~FakeOperation() override {
    std::function<void(platform::RadioResult<T>)> dropped;
    std::lock_guard hold(state_->mutex);
    state_->released = true;
    dropped = std::move(state_->handler);
    state_->handler = nullptr;
  }
  platform::RadioResult<void> set_completed(std::function<void(platform::RadioResult<T>)> handler) override {
    std::lock_guard hold(state_->mutex);
    if (state_->registration_error)
      return std::unexpected(*state_->registration_error);
    state_->handler = std::move(handler);
    return {};
  }
  platform::RadioResult<void> cancel() override {
    std::lock_guard hold(state_->mutex);
    state_->cancelled = true;
    return {};
  }

private:
  std::shared_ptr<FakeOperationState<T>> state_;
};

template <typename T>
std::pair<platform::RadioOperationPtr<T>, std::shared_ptr<FakeOperationState<T>>> fake_operation() {
  auto state = std::make_shared<FakeOperationState<T>>();
  return {std::make_unique<FakeOperation<T>>(state), state};
}

// A control characteristic: each write start is answered by `refuse` (an error refuses it), and
// every started write is kept for the test to complete.
class FakeCharacteristic final : public platform::GattCharacteristic {
public:
  struct Write {
    std::vector<std::uint8_t> value;
    platform::GattWriteOption option;
    std::shared_ptr<FakeOperationState<platform::GattWriteResult>> operation;
  };

  std::function<std::optional<platform::RadioError>()> refuse = [] { return std::nullopt; };
  std::vector<Write> writes;
  std::size_t attempts = 0;

  platform::BluetoothUuid uuid() const override { return {}; }
  platform::RadioResult<platform::RadioOperationPtr<platform::GattListResult<platform::GattDescriptor>>>
  descriptors_for_uuid(platform::BluetoothUuid) override {
    return std::unexpected(platform::RadioError{platform::radio_illegal_call_code, "not in this test"});
  }
  platform::RadioResult<platform::RadioOperationPtr<platform::GattWriteResult>>
  write_value(std::span<const std::uint8_t> value, platform::GattWriteOption option) override {
    ++attempts;
    if (auto refusal = refuse())
      return std::unexpected(*refusal);
    auto [operation, state] = fake_operation<platform::GattWriteResult>();
    writes.push_back(Write{std::vector<std::uint8_t>(value.begin(), value.end()), option, state});
    return std::move(operation);
  }
  platform::RadioResult<platform::EventToken>
  add_value_changed(std::function<void(platform::RadioResult<std::vector<std::uint8_t>>)>) override {
    return 1;
  }
  platform::RadioResult<void> remove_value_changed(platform::EventToken) override { return {}; }
};

class FakeDescriptor final : public platform::GattDescriptor {
public:
  std::vector<std::vector<std::uint8_t>> values;
  platform::GattWriteResult answer;
  platform::BluetoothUuid uuid() const override { return {}; }
  platform::RadioResult<platform::RadioOperationPtr<platform::GattWriteResult>>
  write_value(std::span<const std::uint8_t> value) override {
    values.emplace_back(value.begin(), value.end());
    auto [operation, state] = fake_operation<platform::GattWriteResult>();
    // The fake completes as soon as a handler is there: the answer is handed out by the test's driver.
    pending.push_back(state);
    return std::move(operation);
  }
  void answer_all() {
    for (auto& state : pending)
      state->complete(answer);
    pending.clear();
  }
  std::vector<std::shared_ptr<FakeOperationState<platform::GattWriteResult>>> pending;
};

// A radio whose watchers fail as the given function says; counts every attempt.
class FakeRadio final : public platform::BluetoothRadio {
public:
  std::atomic<int> watcher_attempts{0};
  platform::RadioError failure{platform::radio_unavailable_code, "The device is not ready for use."};

  platform::RadioResult<std::unique_ptr<platform::AdvertisementWatcher>>
  create_watcher(platform::WatcherHandlers) override {
    ++watcher_attempts;
    return std::unexpected(failure);
  }
  platform::RadioResult<platform::RadioOperationPtr<std::shared_ptr<platform::BluetoothLeDevice>>>
  device_from_address(std::uint64_t, std::uint8_t) override {
    return std::unexpected(failure);
  }
};

} // namespace tessaline::ble::testing
