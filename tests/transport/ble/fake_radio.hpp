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

// A watcher the test drives: what it "hears" goes to the handlers the worker registered.
class FakeWatcher final : public platform::AdvertisementWatcher {
public:
  explicit FakeWatcher(std::shared_ptr<std::atomic<platform::WatcherStatus>> status) : status_(std::move(status)) {}
  ~FakeWatcher() override { *status_ = platform::WatcherStatus::stopped; }
  platform::RadioResult<platform::WatcherStatus> status() const override { return status_->load(); }
  platform::RadioResult<void> start() override {
    *status_ = platform::WatcherStatus::started;
    return {};
  }
  platform::RadioResult<void> stop() override {
    *status_ = platform::WatcherStatus::stopped;
    return {};
  }

private:
  std::shared_ptr<std::atomic<platform::WatcherStatus>> status_;
};

// A radio whose watchers fail with `failure` (the radio is off), or, with `working`, scan until the test stops
// them; counts every attempt. Opening a device always fails, so devices keep their address keys.
class FakeRadio final : public platform::BluetoothRadio {
public:
  std::atomic<int> watcher_attempts{0};
  platform::RadioError failure{platform::radio_unavailable_code, "The device is not ready for use."};
  std::atomic<bool> working{false};

  platform::RadioResult<std::unique_ptr<platform::AdvertisementWatcher>>
  create_watcher(platform::WatcherHandlers handlers) override {
    ++watcher_attempts;
    if (!working)
      return std::unexpected(failure);
    auto status = std::make_shared<std::atomic<platform::WatcherStatus>>(platform::WatcherStatus::created);
    {
      std::lock_guard hold(mutex_);
      handlers_ = std::move(handlers);
      status_ = status;
    }
    return std::make_unique<FakeWatcher>(std::move(status));
  }

  // True when a started watcher heard it.
  bool hear(platform::AdvertisementSighting sighting) {
    std::function<void(platform::AdvertisementSighting)> received;
    {
      std::lock_guard hold(mutex_);
      if (!status_ || *status_ != platform::WatcherStatus::started)
        return false;
      received = handlers_.received;
    }
    received(std::move(sighting));
    return true;
  }

  // The scan stops on its own, as when the radio is switched off.
  bool stop_scan_on_its_own() {
    std::function<void(platform::RadioError)> stopped;
    {
      std::lock_guard hold(mutex_);
      if (!status_ || *status_ != platform::WatcherStatus::started)
        return false;
      *status_ = platform::WatcherStatus::aborted;
      stopped = handlers_.stopped;
    }
    stopped(failure);
    return true;
  }

  bool scanning() {
    std::lock_guard hold(mutex_);
    return status_ && *status_ == platform::WatcherStatus::started;
  }

  platform::RadioResult<platform::RadioOperationPtr<std::shared_ptr<platform::BluetoothLeDevice>>>
  device_from_address(std::uint64_t, std::uint8_t) override {
    return std::unexpected(failure);
  }

private:
  std::mutex mutex_;
  platform::WatcherHandlers handlers_;
  std::shared_ptr<std::atomic<platform::WatcherStatus>> status_;
};

} // namespace tessaline::ble::testing
