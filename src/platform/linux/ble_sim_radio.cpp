/*
 * Implements the Bluetooth radio interface on top of SimLink frames, plus a radio that refuses
 * everything. SimRadio keeps one link and opens a new one when it finds the old one dead. Devices,
 * services, characteristics and descriptors hold the link and a handle taken from the peripheral's
 * reply to an earlier request. start_request() ties a request to an OperationCore, which the
 * link's reader thread fills and a SimOperation hands to the caller. Objects stay with the link
 * they were made on, so after a loss a device has to be opened again through the radio.
 */
#include "platform/linux/ble_sim_radio.hpp"

#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "platform/linux/ble_sim_link.hpp"

namespace tessaline::platform::linux_os {

namespace {

using ble_sim::Reader;
using ble_sim::Writer;
using Body = std::span<const std::uint8_t>;

// The outcome of one request, handed to the one completion handler whichever comes first.
template <typename T> struct OperationCore {
  // Guards the three fields below. The reply handler and the SimOperation share the core, and
  // either may outlive the other.
  std::mutex mutex;
  std::optional<RadioResult<T>> outcome;
  std::function<void(RadioResult<T>)> handler;
  // Set once no result may be accepted any more: the operation is gone, or a stored result has
  // been handed over.
  bool released = false;

  // Runs the waiting handler or, if there is none yet, stores the result for set_completed(); a
  // result that finds one already stored is dropped. The handler runs after the unlock because it
  // may destroy the operation, whose destructor takes this mutex.
  void complete(RadioResult<T> value) {
    std::function<void(RadioResult<T>)> run;
    {
      std::lock_guard hold(mutex);
      if (outcome || released)
        return;
      if (handler)
        run = std::move(handler);
      else
        outcome.emplace(std::move(value));
    }
    if (run)
      run(std::move(value));
  }
};

template <typename T> class SimOperation final : public RadioOperation<T> {
public:
  SimOperation(std::shared_ptr<SimLink> link, std::uint32_t id, std::shared_ptr<OperationCore<T>> core)
      : link_(std::move(link)), id_(id), core_(std::move(core)) {}
  // Sends no cancel frame: the peripheral may still answer, and the link drops the reply. If the
  // reader has already taken the reply handler, the released mark makes its complete() do nothing.
  ~SimOperation() override {
    {
      std::lock_guard hold(core_->mutex);
      core_->released = true;
      core_->handler = nullptr;
    }
    link_->forget(id_);
  }

  RadioResult<void> set_completed(std::function<void(RadioResult<T>)> handler) override {
    std::optional<RadioResult<T>> ready;
    {
      std::lock_guard hold(core_->mutex);
      // The handler check alone would not do: complete() moves the handler out when it runs it,
      // and a result that was already stored never puts one there. registered_ remembers both
      // cases.
      if (core_->handler || registered_)
        return std::unexpected(radio_error(radio_illegal_call_code));
      registered_ = true;
      if (core_->outcome) {
        // A reply that beat the registration is delivered on the caller's thread, after the
        // unlock. Otherwise the handler runs later, on the reader thread or on the thread that
        // cancels.
        ready = std::move(core_->outcome);
        core_->outcome.reset();
        core_->released = true; // delivered once
      } else {
        core_->handler = std::move(handler);
      }
    }
    if (ready)
      handler(std::move(*ready));
    return {};
  }

  RadioResult<void> cancel() override {
    // Forgetting first means that a reply arriving from now on finds no handler. If the reader has
    // already taken it, whichever side reaches complete() first decides the outcome, so a result
    // stored earlier beats the cancellation.
    link_->forget(id_);
    (void)link_->send(Writer(ble_sim::MessageType::cancel).u32(id_).frame());
    // The completion handler may release this operation: the core it runs from is held here.
    const auto core = core_;
    // With no handler set yet, the cancelled result is stored and reaches the handler passed to
    // set_completed() later.
    core->complete(std::unexpected(radio_error(radio_cancelled_code)));
    return {};
  }

private:
  std::shared_ptr<SimLink> link_;
  std::uint32_t id_;
  std::shared_ptr<OperationCore<T>> core_;
  bool registered_ = false;
};

// Sends a request whose reply `parse` turns into a T; a body `parse` cannot read ends the link, and the
// operation fails with invalid data once the link reports the loss.
template <typename T, typename Build, typename Parse>
RadioResult<RadioOperationPtr<T>> start_request(const std::shared_ptr<SimLink>& link, Build build, Parse parse) {
  const std::uint32_t id = link->next_request_id();
  auto core = std::make_shared<OperationCore<T>>();
  // Runs on the reader thread, possibly before the SimOperation below exists; the core then keeps
  // the result. When parse fails the core must stay open, because the link calls this handler
  // again with the invalid-data failure, which takes the first branch and completes it.
  auto handler = [core, parse = std::move(parse)](RadioResult<Body> reply) -> bool {
    if (!reply) {
      core->complete(std::unexpected(reply.error()));
      return true;
    }
    std::optional<T> value = parse(*reply);
    if (!value)
      return false;
    core->complete(std::move(*value));
    return true;
  };
  // build() runs within this call, so the lambdas passed for it may capture locals and spans by
  // reference. parse is kept until the reply and runs on another thread, so it must own what it
  // captures.
  auto sent = link->request(id, build(id), std::move(handler));
  if (!sent)
    return std::unexpected(sent.error());
  return std::make_unique<SimOperation<T>>(link, id, std::move(core));
}

std::optional<GattWriteResult> parse_write_result(Body body) {
  Reader reader(body);
  const auto status = reader.u8();
  const auto has_att = reader.u8();
  const auto att = reader.u8();
  // The reply is exactly three bytes, and the third is present even when the flag says it is
  // unused: 1, 1, 5 gives status 1 with protocol error 5, while 0, 0, 9 gives status 0 with none.
  // A status above 3 is refused before it is cast to the enum.
  if (!status || *status > 3 || !has_att || !att || !reader.at_end())
    return std::nullopt;
  GattWriteResult result{static_cast<GattCommunicationStatus>(*status), std::nullopt};
  if (*has_att != 0)
    result.protocol_error = *att;
  return result;
}

// Reads the status and the (handle, uuid) pairs of a discovery reply into objects made by `make`.
template <typename T, typename Make> std::optional<GattListResult<T>> parse_list(Body body, Make make) {
  Reader reader(body);
  const auto status = reader.u8();
  const auto count = reader.u16();
  // A count of 0 is valid and gives an empty list, whatever the status.
  if (!status || *status > 3 || !count)
    return std::nullopt;
  GattListResult<T> result;
  result.status = static_cast<GattCommunicationStatus>(*status);
  for (std::uint16_t index = 0; index < *count; ++index) {
    const auto handle = reader.u32();
    const auto uuid = reader.uuid();
    if (!handle || !uuid)
      return std::nullopt;
    result.items.push_back(make(*handle, *uuid));
  }
  // Leftover bytes mean that count and content disagree, so the whole list is refused, not just
  // the surplus.
  if (!reader.at_end())
    return std::nullopt;
  return result;
}

// Shared base of the objects the peripheral knows by handle. The close frame goes out only through
// close_object(), not on destruction. Only devices and services offer close(), so closed_ stays
// false in characteristics and descriptors.
class SimObject {
public:
  SimObject(std::shared_ptr<SimLink> link, std::uint32_t handle, BluetoothUuid uuid)
      : link_(std::move(link)), handle_(handle), uuid_(uuid) {}

protected:
  RadioResult<void> usable() const {
    if (closed_)
      return std::unexpected(radio_error(radio_closed_code));
    return {};
  }
  RadioResult<void> close_object() {
    // The exchange lets one caller through, so two threads closing at once send a single frame,
    // and later calls succeed without effect. A failed send is ignored: the object counts as
    // closed either way.
    if (closed_.exchange(true))
      return {};
    (void)link_->send(Writer(ble_sim::MessageType::close).u32(handle_).frame());
    return {};
  }
  std::shared_ptr<SimLink> link_;
  std::uint32_t handle_;
  BluetoothUuid uuid_;
  std::atomic<bool> closed_{false};
};

class SimDescriptor final : public GattDescriptor, SimObject {
public:
  using SimObject::SimObject;
  BluetoothUuid uuid() const override { return uuid_; }
  // The frame is built and sent before this returns, so the caller's bytes need not outlive the
  // call. Refusals ordered by the peripheral are not consulted here; only characteristic writes
  // use them up.
  RadioResult<RadioOperationPtr<GattWriteResult>> write_value(std::span<const std::uint8_t> value) override {
    return start_request<GattWriteResult>(
        link_,
        [&](std::uint32_t id) {
          return Writer(ble_sim::MessageType::write_descriptor).u32(id).u32(handle_).rest(value).frame();
        },
        parse_write_result);
  }
};

class SimCharacteristic final : public GattCharacteristic, SimObject {
public:
  using SimObject::SimObject;
  BluetoothUuid uuid() const override { return uuid_; }

  RadioResult<RadioOperationPtr<GattListResult<GattDescriptor>>> descriptors_for_uuid(BluetoothUuid uuid) override {
    // The parse lambda captures this copy and not the object, which may be gone when the reply
    // comes. Until a reply, a loss or forget() removes the handler, the pending request keeps its
    // own link alive.
    auto link = link_;
    return start_request<GattListResult<GattDescriptor>>(
        link_,
        [&](std::uint32_t id) {
          return Writer(ble_sim::MessageType::list_descriptors).u32(id).u32(handle_).uuid(uuid).frame();
        },
        [link](Body body) {
          return parse_list<GattDescriptor>(body, [&](std::uint32_t handle, BluetoothUuid found) {
            return std::make_shared<SimDescriptor>(link, handle, found);
          });
        });
  }

  RadioResult<RadioOperationPtr<GattWriteResult>> write_value(std::span<const std::uint8_t> value,
                                                              GattWriteOption option) override {
    // Checked before anything is sent: a refused write uses up one refusal and fails at once, with
    // no frame and no operation to wait for.
    if (const std::uint32_t refusal = link_->take_write_refusal(); refusal != 0)
      return std::unexpected(radio_error(refusal));
    return start_request<GattWriteResult>(
        link_,
        [&](std::uint32_t id) {
          return Writer(ble_sim::MessageType::write_characteristic)
              .u32(id)
              .u32(handle_)
              .u8(static_cast<std::uint8_t>(option))
              .rest(value)
              .frame();
        },
        parse_write_result);
  }

  RadioResult<EventToken>
  add_value_changed(std::function<void(RadioResult<std::vector<std::uint8_t>>)> handler) override {
    // lose() does not call notification handlers, so one added to a dead link would simply stay
    // silent; the caller is told here instead.
    if (!link_->alive())
      return std::unexpected(radio_error(radio_link_lost_code));
    // Filed under the handle, not under this object: the handler stays registered after the object
    // is destroyed, until its token is removed. No frame is sent to the peripheral.
    return link_->add_notification_handler(handle_, std::move(handler));
  }

  RadioResult<void> remove_value_changed(EventToken token) override {
    // Fails for a token that was already removed or that belongs to another characteristic. It
    // still works after the link is lost, since the loss leaves these handlers in place.
    if (!link_->remove_notification_handler(handle_, token))
      return std::unexpected(radio_error(radio_illegal_call_code));
    return {};
  }
};

class SimService final : public GattService, SimObject {
public:
  using SimObject::SimObject;
  BluetoothUuid uuid() const override { return uuid_; }

  RadioResult<RadioOperationPtr<GattListResult<GattCharacteristic>>>
  characteristics_for_uuid(BluetoothUuid uuid) override {
    // Closing the service stops new searches only; characteristics already obtained have handles
    // of their own and do not look at this mark.
    if (auto ok = usable(); !ok)
      return std::unexpected(ok.error());
    auto link = link_;
    return start_request<GattListResult<GattCharacteristic>>(
        link_,
        [&](std::uint32_t id) {
          return Writer(ble_sim::MessageType::list_characteristics).u32(id).u32(handle_).uuid(uuid).frame();
        },
        [link](Body body) {
          return parse_list<GattCharacteristic>(body, [&](std::uint32_t handle, BluetoothUuid found) {
            return std::make_shared<SimCharacteristic>(link, handle, found);
          });
        });
  }

  RadioResult<void> close() override { return close_object(); }
};

// The simulated radio grants every request for as long as its link lives.
class SimConnectionRequest final : public PreferredConnectionRequest {
public:
  explicit SimConnectionRequest(std::shared_ptr<SimLink> link) : link_(std::move(link)) {}
  RadioResult<PreferredConnectionStatus> status() const override {
    // Asks the link on each call, so an earlier success turns into device_not_available once the
    // link is lost.
    return link_->alive() ? PreferredConnectionStatus::success : PreferredConnectionStatus::device_not_available;
  }

private:
  std::shared_ptr<SimLink> link_;
};

class SimDevice final : public BluetoothLeDevice, SimObject {
public:
  // A device has no UUID of its own, so the base gets an empty one that no method here reads.
  SimDevice(std::shared_ptr<SimLink> link, std::uint32_t handle, std::string device_id, ConnectionParameters parameters)
      : SimObject(std::move(link), handle, BluetoothUuid{}), device_id_(std::move(device_id)), parameters_(parameters) {
  }

  RadioResult<std::string> device_id() const override {
    if (auto ok = usable(); !ok)
      return std::unexpected(ok.error());
    return device_id_;
  }
  RadioResult<BluetoothConnectionStatus> connection_status() const override {
    if (auto ok = usable(); !ok)
      return std::unexpected(ok.error());
    // Answered from the link's own record without a round trip. device_from_address() fills it
    // first, and connection_status messages or a loss change it later.
    return link_->device_status(handle_);
  }
  RadioResult<ConnectionParameters> connection_parameters() const override {
    if (auto ok = usable(); !ok)
      return std::unexpected(ok.error());
    // These are the values that came with the reply that opened the device; nothing here updates
    // them.
    return parameters_;
  }
  RadioResult<EventToken> add_connection_status_changed(std::function<void()> handler) override {
    if (auto ok = usable(); !ok)
      return std::unexpected(ok.error());
    return link_->add_connection_handler(handle_, std::move(handler));
  }
  RadioResult<void> remove_connection_status_changed(EventToken token) override {
    // There is no usable() check, so a handler can still be removed after close().
    if (!link_->remove_connection_handler(handle_, token))
      return std::unexpected(radio_error(radio_illegal_call_code));
    return {};
  }
  RadioResult<RadioOperationPtr<GattListResult<GattService>>> services_for_uuid(BluetoothUuid uuid) override {
    if (auto ok = usable(); !ok)
      return std::unexpected(ok.error());
    auto link = link_;
    return start_request<GattListResult<GattService>>(
        link_,
        [&](std::uint32_t id) {
          return Writer(ble_sim::MessageType::list_services).u32(id).u32(handle_).uuid(uuid).frame();
        },
        [link](Body body) {
          return parse_list<GattService>(body, [&](std::uint32_t handle, BluetoothUuid found) {
            return std::make_shared<SimService>(link, handle, found);
          });
        });
  }
  RadioResult<void> close() override { return close_object(); }
  RadioResult<std::shared_ptr<PreferredConnectionRequest>> request_throughput_connection() override {
    if (auto ok = usable(); !ok)
      return std::unexpected(ok.error());
    // The frame carries no request id and no reply is awaited: success means that the bytes were
    // handed to the socket, not that the peripheral acted on them.
    if (auto sent = link_->send(Writer(ble_sim::MessageType::prefer_connection).u32(handle_).u8(1).frame()); !sent)
      return std::unexpected(sent.error());
    return std::make_shared<SimConnectionRequest>(link_);
  }

private:
  std::string device_id_;
  ConnectionParameters parameters_;
};

class SimWatcher final : public AdvertisementWatcher {
public:
  SimWatcher(std::shared_ptr<SimLink> link, WatcherHandlers handlers)
      : link_(std::move(link)), handlers_(std::move(handlers)), state_(std::make_shared<State>()) {}
  // Destroying a watcher that is still registered therefore also runs its stopped handler, on the
  // destroying thread.
  ~SimWatcher() override { (void)stop(); }

  RadioResult<WatcherStatus> status() const override {
    std::lock_guard hold(state_->mutex);
    // A token on a dead link reads as aborted even if the stored status still says started.
    if (state_->token && !link_->alive())
      return WatcherStatus::aborted;
    return state_->status;
  }

  RadioResult<void> start() override {
    // Held to the end because the radio may stop the watcher as soon as it is registered: the
    // reader then waits here, and its aborted status cannot be overwritten by started below. The
    // state lock is taken before the link's lock; the link runs handlers with its own lock
    // released, so the opposite order does not arise.
    std::lock_guard hold(state_->mutex);
    if (state_->status == WatcherStatus::started)
      return {};
    // A radio that stops scanning on its own leaves the watcher aborted. The handler holds the state,
    // never the watcher, since it may run on the radio's thread while the watcher is being released.
    WatcherHandlers handlers{handlers_.received, [state = state_, stopped = handlers_.stopped](RadioError error) {
                               {
                                 std::lock_guard hold(state->mutex);
                                 state->status = WatcherStatus::aborted;
                                 state->token.reset();
                               }
                               if (stopped)
                                 stopped(std::move(error));
                             }};
    // Registered before the scan begins so that no early sighting is missed. If the send fails,
    // the registration is undone and the status is left as it was, so start() can be tried again.
    state_->token = link_->add_watcher(std::move(handlers));
    if (auto sent = link_->send(Writer(ble_sim::MessageType::scan_start).frame()); !sent) {
      link_->remove_watcher(*state_->token);
      state_->token.reset();
      return sent;
    }
    state_->status = WatcherStatus::started;
    return {};
  }

  RadioResult<void> stop() override {
    std::optional<WatcherHandlers> removed;
    {
      std::lock_guard hold(state_->mutex);
      // No token means never started, already stopped or aborted by the radio. In each case there
      // is nothing to end, and the stopped handler must not run again.
      if (!state_->token)
        return {};
      // Comes back empty if the link took the watcher out first; the reader then reports the stop
      // and this call stays quiet. The handler run below is the plain one from handlers_, because
      // the wrapped one returned here would change the status to aborted.
      removed = link_->remove_watcher(*state_->token);
      state_->token.reset();
      state_->status = WatcherStatus::stopped;
    }
    (void)link_->send(Writer(ble_sim::MessageType::scan_stop).frame());
    // The handler may release this watcher: it runs from a copy.
    if (const auto stopped = handlers_.stopped; removed && stopped)
      stopped(RadioError{0, "stopped on request"});
    return {};
  }

private:
  struct State {
    std::mutex mutex;
    WatcherStatus status = WatcherStatus::created;
    std::optional<EventToken> token;
  };
  std::shared_ptr<SimLink> link_;
  WatcherHandlers handlers_;
  std::shared_ptr<State> state_;
};

class SimRadio final : public BluetoothRadio {
public:
  explicit SimRadio(std::string path) : path_(std::move(path)) {}

  RadioResult<std::unique_ptr<AdvertisementWatcher>> create_watcher(WatcherHandlers handlers) override {
    // This may open the link, but scanning waits for start().
    auto link = current_link();
    if (!link)
      return std::unexpected(link.error());
    return std::make_unique<SimWatcher>(std::move(*link), std::move(handlers));
  }

  RadioResult<RadioOperationPtr<std::shared_ptr<BluetoothLeDevice>>>
  device_from_address(std::uint64_t address, std::uint8_t address_type) override {
    auto link = current_link();
    if (!link)
      return std::unexpected(link.error());
    auto shared = *link;
    return start_request<std::shared_ptr<BluetoothLeDevice>>(
        shared,
        [&](std::uint32_t id) {
          return Writer(ble_sim::MessageType::open_device).u32(id).u64(address).u8(address_type).frame();
        },
        [shared](Body body) -> std::optional<std::shared_ptr<BluetoothLeDevice>> {
          Reader reader(body);
          const auto handle = reader.u32();
          const auto status = reader.u8();
          auto id = reader.text();
          const auto interval = reader.u16();
          const auto latency = reader.u16();
          const auto timeout = reader.u16();
          // The whole reply is checked before the device status is recorded, so a malformed one
          // changes nothing and ends the link.
          if (!handle || !status || *status > 1 || !id || !interval || !latency || !timeout || !reader.at_end())
            return std::nullopt;
          // 0xFFFF plays a value the radio could not read.
          auto readable = [](std::uint16_t value) -> std::optional<std::uint16_t> {
            return value == 0xFFFF ? std::nullopt : std::optional<std::uint16_t>(value);
          };
          // Recorded before the device is handed over, so its first connection_status() is right.
          // Replies and status messages go through the same reader thread in order of arrival, so
          // this cannot overwrite a newer status.
          shared->set_device_status(*handle, static_cast<BluetoothConnectionStatus>(*status));
          return std::make_shared<SimDevice>(
              shared, *handle, std::move(*id),
              ConnectionParameters{readable(*interval), readable(*latency), readable(*timeout)});
        });
  }

private:
  RadioResult<std::shared_ptr<SimLink>> current_link() {
    // Held across the connect so that callers arriving together share one new link instead of
    // opening one each.
    std::lock_guard hold(mutex_);
    // A link the peripheral has just dropped is left to its reader, which reports the loss to those holding it.
    if (link_ && link_->alive() && !link_->peer_hung_up())
      return link_;
    // A failure is not remembered: link_ keeps its old value and the next call tries again. On
    // success the radio lets go of the old link, which lives on for as long as other objects hold
    // it.
    auto fresh = SimLink::connect(path_);
    if (!fresh)
      return std::unexpected(fresh.error());
    link_ = *fresh;
    return link_;
  }

  std::string path_;
  std::mutex mutex_;
  std::shared_ptr<SimLink> link_;
};

// Fails both calls at once with the unavailable error, so code that expects a radio object needs
// no special case for having none.
class AbsentRadio final : public BluetoothRadio {
public:
  RadioResult<std::unique_ptr<AdvertisementWatcher>> create_watcher(WatcherHandlers) override {
    return std::unexpected(radio_error(radio_unavailable_code));
  }
  RadioResult<RadioOperationPtr<std::shared_ptr<BluetoothLeDevice>>> device_from_address(std::uint64_t,
                                                                                         std::uint8_t) override {
    return std::unexpected(radio_error(radio_unavailable_code));
  }
};

} // namespace

// Some codes come from the peripheral, with a refused write or a stopped scan, so unlisted ones
// need a text too: an unlisted 0x2A reads "Unknown error 0x0000002A". Error replies bring their
// own text and do not pass through here.
std::string radio_error_text(std::uint32_t code) {
  switch (code) {
  case radio_unavailable_code:
    return "The device is not ready for use.";
  case radio_busy_code:
    return "The requested resource is in use.";
  case radio_cancelled_code:
    return "The operation was canceled by the user.";
  case radio_link_lost_code:
    return "The device is not connected.";
  case radio_bad_data_code:
    return "The data is invalid.";
  case radio_illegal_call_code:
    return "A method was called at an unexpected time.";
  case radio_closed_code:
    return "The object has been closed.";
  default:
    return fmt::format("Unknown error 0x{:08X}", code);
  }
}

RadioError radio_error(std::uint32_t code) { return RadioError{code, radio_error_text(code)}; }

// Opens no connection, so an unusable path shows up as an error from the first create_watcher() or
// device_from_address() call, not here.
std::shared_ptr<BluetoothRadio> simulated_radio(std::string path) {
  return std::make_shared<SimRadio>(std::move(path));
}

std::shared_ptr<BluetoothRadio> absent_radio() { return std::make_shared<AbsentRadio>(); }

} // namespace tessaline::platform::linux_os
