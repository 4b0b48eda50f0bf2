/*
 * Plays the radio, one device and its GATT service for link tests, answering from public members
 * that a test can change. The fakes share one journal, so the order of calls can be compared
 * across objects. An operation with an answer completes inside set_completed, on the caller's
 * stack; one without hangs until it is cancelled. Answers are copied when an operation is created,
 * so a change to the tree affects later calls only.
 */
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/bluetooth_radio.hpp"
#include "support/hex.hpp"

namespace tessaline::ble::testing {

// What the fake device was asked, in order, one line per call.
struct GattJournal {
  // Tests compare these strings word for word and clear the list to look at one phase alone, so a
  // changed format here means changed expectations there.
  std::vector<std::string> lines;
  void add(std::string line) { lines.push_back(std::move(line)); }
};

// An operation that completes as soon as its handler is registered, with `answer`; without one it hangs until
// cancelled, and a cancelled one is dropped.
template <typename T> class AnsweringOperation final : public platform::RadioOperation<T> {
public:
  AnsweringOperation(std::optional<platform::RadioResult<T>> answer, std::shared_ptr<int> cancels)
      : answer_(std::move(answer)), cancels_(std::move(cancels)) {}
  // With an answer, the handler runs before this returns, so the caller must cope with completion
  // during registration. The answer is moved out, so register one handler per operation.
  platform::RadioResult<void> set_completed(std::function<void(platform::RadioResult<T>)> handler) override {
    if (answer_)
      handler(std::move(*answer_));
    else
      held_ = std::move(handler);
    return {};
  }
  // Counts each call, even on an operation that has already answered. The held handler is
  // destroyed without being called, so whoever waits for it must end the wait by its own means.
  platform::RadioResult<void> cancel() override {
    ++*cancels_;
    held_ = nullptr;
    return {};
  }

private:
  std::optional<platform::RadioResult<T>> answer_;
  // Shared with the fake that made the operation, so a test can still read the count after the
  // operation is destroyed.
  std::shared_ptr<int> cancels_;
  std::function<void(platform::RadioResult<T>)> held_;
};

// T can be deduced only when the argument is already an optional of a RadioResult; callers that
// pass a plain result, or nullopt, have to name T themselves.
template <typename T>
platform::RadioResult<platform::RadioOperationPtr<T>> answering(std::optional<platform::RadioResult<T>> answer,
                                                                std::shared_ptr<int> cancels) {
  return std::make_unique<AnsweringOperation<T>>(std::move(answer), std::move(cancels));
}

class FakeTreeDescriptor final : public platform::GattDescriptor {
public:
  FakeTreeDescriptor(std::string name, std::shared_ptr<GattJournal> journal)
      : name_(std::move(name)), journal_(std::move(journal)) {}
  // The answer to every write; empty: the write never completes.
  std::optional<platform::RadioResult<platform::GattWriteResult>> answer = platform::GattWriteResult{};
  // When set, write_value fails at once and no operation exists. That differs from an answer with
  // a failing status, where the write starts and then completes badly.
  std::optional<platform::RadioError> refuse_start;
  std::shared_ptr<int> cancels = std::make_shared<int>(0);

  platform::BluetoothUuid uuid() const override { return {}; }
  platform::RadioResult<platform::RadioOperationPtr<platform::GattWriteResult>>
  write_value(std::span<const std::uint8_t> value) override {
    // Written before the refusal check, so a refused write leaves a line too. The bytes 01 00 on
    // the event descriptor appear as "event cccd 0100".
    journal_->add(fmt::format("{} cccd {}", name_, hex_encode(value)));
    if (refuse_start)
      return std::unexpected(*refuse_start);
    // The answer is copied, not consumed, so the same one serves every later write until a test
    // changes it.
    return answering(answer, cancels);
  }

private:
  std::string name_;
  std::shared_ptr<GattJournal> journal_;
};

class FakeTreeCharacteristic final : public platform::GattCharacteristic {
public:
  FakeTreeCharacteristic(std::string name, std::shared_ptr<GattJournal> journal)
      : name_(std::move(name)), journal_(std::move(journal)) {}
  platform::GattListResult<platform::GattDescriptor> descriptors;
  // Empty until the link registers and again after removal, so a test may call it only in between.
  // Calling it stands for a notification from the device.
  std::function<void(platform::RadioResult<std::vector<std::uint8_t>>)> handler;
  // Writes are refused unless a test takes them; taken ones succeed at once and are kept in order.
  bool accepts_writes = false;
  std::vector<std::pair<std::vector<std::uint8_t>, platform::GattWriteOption>> writes;

  platform::BluetoothUuid uuid() const override { return {}; }
  platform::RadioResult<platform::RadioOperationPtr<platform::GattListResult<platform::GattDescriptor>>>
  descriptors_for_uuid(platform::BluetoothUuid id) override {
    // Bytes 2 and 3 hold the short form of a standard UUID, so the client configuration descriptor
    // shows up as "2902".
    journal_->add(fmt::format("{} descriptors {:02x}{:02x}", name_, id[2], id[3]));
    return answering<platform::GattListResult<platform::GattDescriptor>>(descriptors, std::make_shared<int>(0));
  }
  platform::RadioResult<platform::RadioOperationPtr<platform::GattWriteResult>>
  write_value(std::span<const std::uint8_t> value, platform::GattWriteOption option) override {
    // A refusal is neither journaled nor added to the list of writes.
    if (!accepts_writes)
      return std::unexpected(platform::RadioError{platform::radio_illegal_call_code, "not in this test"});
    // The span only borrows the caller's bytes, so they are copied here to stay readable after the
    // call.
    writes.emplace_back(std::vector<std::uint8_t>(value.begin(), value.end()), option);
    return answering<platform::GattWriteResult>(platform::GattWriteResult{}, std::make_shared<int>(0));
  }
  platform::RadioResult<platform::EventToken>
  add_value_changed(std::function<void(platform::RadioResult<std::vector<std::uint8_t>>)> added) override {
    journal_->add(name_ + " handler registered");
    // There is room for one handler: a second registration replaces the first, and removal clears
    // it whatever token it is given.
    handler = std::move(added);
    return 7;
  }
  platform::RadioResult<void> remove_value_changed(platform::EventToken) override {
    journal_->add(name_ + " handler removed");
    handler = nullptr;
    return {};
  }

private:
  std::string name_;
  std::shared_ptr<GattJournal> journal_;
};

class FakeTreeService final : public platform::GattService {
public:
  explicit FakeTreeService(std::shared_ptr<GattJournal> journal) : journal_(std::move(journal)) {}
  std::map<platform::BluetoothUuid, platform::GattListResult<platform::GattCharacteristic>> characteristics;

  platform::BluetoothUuid uuid() const override { return {}; }
  platform::RadioResult<platform::RadioOperationPtr<platform::GattListResult<platform::GattCharacteristic>>>
  characteristics_for_uuid(platform::BluetoothUuid id) override {
    journal_->add(fmt::format("characteristics {:02x}{:02x}", id[2], id[3]));
    // An unlisted UUID gets a default-made result, and the lookup adds that entry to the map.
    return answering<platform::GattListResult<platform::GattCharacteristic>>(characteristics[id],
                                                                             std::make_shared<int>(0));
  }
  platform::RadioResult<void> close() override {
    journal_->add("service closed");
    return {};
  }

private:
  std::shared_ptr<GattJournal> journal_;
};

class FakeConnectionRequest final : public platform::PreferredConnectionRequest {
public:
  // The status may itself be an error, which lets a test have a request that is granted but whose
  // status cannot be read.
  explicit FakeConnectionRequest(platform::RadioResult<platform::PreferredConnectionStatus> status)
      : status_(std::move(status)) {}
  platform::RadioResult<platform::PreferredConnectionStatus> status() const override { return status_; }

private:
  platform::RadioResult<platform::PreferredConnectionStatus> status_;
};

class FakeTreeDevice final : public platform::BluetoothLeDevice {
public:
  explicit FakeTreeDevice(std::shared_ptr<GattJournal> journal) : journal_(std::move(journal)) {}
  platform::GattListResult<platform::GattService> services;
  // What a throughput request's status reads; none: the radio has no such facility.
  std::optional<platform::RadioResult<platform::PreferredConnectionStatus>> preferred_status;
  // The answer to service discovery; empty: it never completes.
  bool services_hang = false;
  // Counts cancels of service discovery only; the other operations of the tree have their own
  // counters.
  std::shared_ptr<int> cancels = std::make_shared<int>(0);

  // The part after the dash is the address the link tests open. Its mixed case matters: the link
  // is expected to report this id in lower case.
  platform::RadioResult<std::string> device_id() const override {
    return std::string("BluetoothLE#BluetoothLE00:00:00:00:00:00-A1:B2:C3:D4:E5:F6");
  }
  platform::RadioResult<platform::BluetoothConnectionStatus> connection_status() const override {
    return platform::BluetoothConnectionStatus::connected;
  }
  platform::RadioResult<platform::ConnectionParameters> connection_parameters() const override {
    return platform::ConnectionParameters{};
  }
  platform::RadioResult<platform::EventToken> add_connection_status_changed(std::function<void()>) override {
    journal_->add("status handler registered");
    return 3;
  }
  platform::RadioResult<void> remove_connection_status_changed(platform::EventToken) override {
    journal_->add("status handler removed");
    return {};
  }
  platform::RadioResult<platform::RadioOperationPtr<platform::GattListResult<platform::GattService>>>
  services_for_uuid(platform::BluetoothUuid id) override {
    journal_->add(fmt::format("services {:02x}{:02x}", id[2], id[3]));
    // No answer is passed here, so the operation stays open until the link cancels it, on a
    // timeout or a stop.
    if (services_hang)
      return answering<platform::GattListResult<platform::GattService>>(std::nullopt, cancels);
    return answering<platform::GattListResult<platform::GattService>>(services, cancels);
  }
  platform::RadioResult<void> close() override {
    journal_->add("device closed");
    return {};
  }
  platform::RadioResult<std::shared_ptr<platform::PreferredConnectionRequest>>
  request_throughput_connection() override {
    // Without a status, the base class answers as for a radio that lacks the facility, and the
    // journal gets no line. A set status gives a request object even when that status is an error.
    if (!preferred_status)
      return platform::BluetoothLeDevice::request_throughput_connection();
    journal_->add("throughput requested");
    return std::make_shared<FakeConnectionRequest>(*preferred_status);
  }

private:
  std::shared_ptr<GattJournal> journal_;
};

// The app's GATT tree as a well-behaved iPad serves it; tests spoil one part of it.
struct FakeGattTree : platform::BluetoothRadio {
  // Must stay the first member: members are initialised in declaration order, and the ones below
  // copy this pointer in their initialisers.
  std::shared_ptr<GattJournal> journal = std::make_shared<GattJournal>();
  std::shared_ptr<FakeTreeDevice> device = std::make_shared<FakeTreeDevice>(journal);
  std::shared_ptr<FakeTreeService> service = std::make_shared<FakeTreeService>(journal);
  std::shared_ptr<FakeTreeCharacteristic> event = std::make_shared<FakeTreeCharacteristic>("event", journal);
  std::shared_ptr<FakeTreeCharacteristic> control = std::make_shared<FakeTreeCharacteristic>("control", journal);
  std::shared_ptr<FakeTreeDescriptor> event_cccd = std::make_shared<FakeTreeDescriptor>("event", journal);
  std::shared_ptr<FakeTreeDescriptor> control_cccd = std::make_shared<FakeTreeDescriptor>("control", journal);

  // Links one service, one characteristic per UUID and one descriptor per characteristic, since
  // the link accepts exactly one of each. The lists share ownership with the named members, so a
  // test can reach any node directly.
  FakeGattTree(platform::BluetoothUuid event_uuid, platform::BluetoothUuid control_uuid) {
    device->services.items = {service};
    service->characteristics[event_uuid].items = {event};
    service->characteristics[control_uuid].items = {control};
    event->descriptors.items = {event_cccd};
    control->descriptors.items = {control_cccd};
  }

  // Links are opened by address, with no scan before them, so a watcher is refused.
  platform::RadioResult<std::unique_ptr<platform::AdvertisementWatcher>>
  create_watcher(platform::WatcherHandlers) override {
    return std::unexpected(platform::RadioError{platform::radio_illegal_call_code, "not in this test"});
  }
  // Hands out the same device on every call, whatever the address, so a test can open a link again
  // after releasing it. The address is padded to twelve digits, as in "open A1B2C3D4E5F6 1".
  platform::RadioResult<platform::RadioOperationPtr<std::shared_ptr<platform::BluetoothLeDevice>>>
  device_from_address(std::uint64_t address, std::uint8_t type) override {
    journal->add(fmt::format("open {:012X} {}", address, type));
    return answering<std::shared_ptr<platform::BluetoothLeDevice>>(
        platform::RadioResult<std::shared_ptr<platform::BluetoothLeDevice>>(device), std::make_shared<int>(0));
  }
};

} // namespace tessaline::ble::testing
