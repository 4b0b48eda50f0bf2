#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/bluetooth_radio.hpp"
#include "platform/linux/ble_sim_wire.hpp"

namespace tessaline::platform::linux_os {

using ble_sim::MessageType;

// One connection to the simulated peripheral: requests go out under a lock, a reader thread takes
// replies and events and hands them to whoever waits. Anything unreadable from the peripheral ends
// the link: every pending request then fails with radio_link_lost_code and every device reads as
// disconnected, so no caller waits for an answer that cannot come.
//
// Every handler runs on the reader thread, which holds the link while it runs them: a handler may drop
// every other holder of the link (or of the object that registered it) and nothing it returns to is freed.
// No call into the link runs a handler on its caller's thread.
class SimLink {
public:
  // Gets the body after the result code (success), or the failure. False: the body could not be
  // read, which ends the link; the handler is then called once more, with the invalid-data failure, after
  // the loss has been reported.
  using ReplyHandler = std::function<bool(RadioResult<std::span<const std::uint8_t>>)>;

  static RadioResult<std::shared_ptr<SimLink>> connect(const std::string& path);
  ~SimLink();
  SimLink(const SimLink&) = delete;
  SimLink& operator=(const SimLink&) = delete;

  bool alive() const { return alive_.load(); }
  // Whether the peripheral has already closed its end, though the reader may not have seen it yet: a link it
  // dropped must not be handed to the next caller.
  bool peer_hung_up() const;
  std::uint32_t next_request_id() { return next_request_.fetch_add(1); }
  // Registers the handler under `id`, then sends the frame (which carries `id`).
  RadioResult<void> request(std::uint32_t id, const std::vector<std::uint8_t>& frame, ReplyHandler handler);
  // A late reply to a forgotten request is dropped.
  void forget(std::uint32_t id);
  RadioResult<void> send(const std::vector<std::uint8_t>& frame);

  // A write start the peripheral asked to refuse: the code, or 0 when the write may start.
  std::uint32_t take_write_refusal();

  EventToken add_notification_handler(std::uint32_t characteristic,
                                      std::function<void(RadioResult<std::vector<std::uint8_t>>)> handler);
  bool remove_notification_handler(std::uint32_t characteristic, EventToken token);
  EventToken add_connection_handler(std::uint32_t device, std::function<void()> handler);
  bool remove_connection_handler(std::uint32_t device, EventToken token);
  void set_device_status(std::uint32_t device, BluetoothConnectionStatus status);
  BluetoothConnectionStatus device_status(std::uint32_t device) const;
  EventToken add_watcher(WatcherHandlers handlers);
  // The handlers, removed; empty when the watcher was not registered.
  std::optional<WatcherHandlers> remove_watcher(EventToken token);

private:
  explicit SimLink(int fd);
  // Runs on the reader thread, holding the link only while it dispatches or reports the loss; between frames
  // it holds nothing, so the last holder's release ends the link. When that release happens on this thread
  // (at the end of a dispatch) the destruction leaves the thread to end on its own.
  static void read_loop(std::weak_ptr<SimLink> weak, int fd, std::shared_ptr<std::atomic<bool>> abandoned);
  bool dispatch(MessageType type, std::span<const std::uint8_t> body);
  bool on_reply(ble_sim::Reader& reader);
  void lose(const std::string& reason);
  RadioError gone() const;

  int fd_;
  std::atomic<bool> alive_{true};
  // A write found the peer gone: the reader reports the loss, with this reason, once it sees the end.
  std::atomic<bool> write_failed_{false};
  std::string loss_reason_; // why the link ended, for every later call; guarded by mutex_
  bool lost_ = false;       // whether the loss was reported; guarded by mutex_
  std::atomic<std::uint32_t> next_request_{1};
  std::mutex write_mutex_;
  mutable std::mutex mutex_;
  std::map<std::uint32_t, ReplyHandler> pending_;
  // The request whose reply could not be read: it fails once the loss of the link is reported.
  ReplyHandler unreadable_reply_;
  std::map<std::uint32_t, std::map<EventToken, std::function<void(RadioResult<std::vector<std::uint8_t>>)>>>
      notification_handlers_;
  std::map<std::uint32_t, std::map<EventToken, std::function<void()>>> connection_handlers_;
  std::map<std::uint32_t, BluetoothConnectionStatus> device_status_;
  std::map<EventToken, WatcherHandlers> watchers_;
  EventToken next_token_ = 1;
  std::uint32_t refused_writes_ = 0;
  std::uint32_t refusal_code_ = 0;
  std::shared_ptr<std::atomic<bool>> abandoned_ = std::make_shared<std::atomic<bool>>(false);
  std::thread reader_;
};

} // namespace tessaline::platform::linux_os
