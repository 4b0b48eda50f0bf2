/*
 * Connects to a Unix stream socket and turns its length-prefixed frames into replies for waiting
 * requests and events for registered handlers. Callers write through send() and request() on their
 * own threads. A reader thread runs read_loop(), which passes each frame to dispatch() and has
 * lose() report a broken stream or an unreadable message. mutex_ guards the handler maps and
 * device states, and write_mutex_ keeps frames whole. Handlers are taken or copied out under
 * mutex_ and run after its release, because they may call back into the link.
 */
#include "platform/linux/ble_sim_link.hpp"

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/linux/ble_sim_radio.hpp"
#include "platform/linux/system_error.hpp"

namespace tessaline::platform::linux_os {

namespace {

// Loops because a stream may deliver less than was asked for: a 4-byte prefix can arrive as 1 byte
// and then 3. False covers both an orderly close (recv gives 0) and an error, even when part of
// the buffer has been filled.
bool read_exact(int fd, std::uint8_t* into, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = ::recv(fd, into + done, count - done, 0);
    if (got > 0) {
      done += static_cast<std::size_t>(got);
      continue;
    }
    if (got < 0 && errno == EINTR)
      continue;
    return false;
  }
  return true;
}

// Puts the cause in brackets after the general text, as in "The device is not connected. (the
// simulated peripheral closed the link)".
RadioError lost_error(const std::string& reason) {
  return RadioError{radio_link_lost_code, radio_error_text(radio_link_lost_code) + " (" + reason + ")"};
}

} // namespace

RadioResult<std::shared_ptr<SimLink>> SimLink::connect(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // One byte of sun_path must stay zero as the terminator: with Linux's 108-byte field, 107
  // characters pass and 108 are refused instead of being cut short.
  if (path.empty() || path.size() >= sizeof(address.sun_path))
    return std::unexpected(RadioError{radio_unavailable_code, radio_error_text(radio_unavailable_code) +
                                                                  " (the simulated radio's socket path is unusable)"});
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return std::unexpected(RadioError{radio_unavailable_code,
                                      radio_error_text(radio_unavailable_code) + " (" + system_message(errno) + ")"});
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    // close() may overwrite errno, so the cause is saved first.
    const int code = errno;
    ::close(fd);
    return std::unexpected(RadioError{radio_unavailable_code,
                                      radio_error_text(radio_unavailable_code) + " (" + system_message(code) + ")"});
  }
  // The thread needs a weak_ptr to the link, so it can start only once a shared_ptr owns it, which
  // rules out the constructor. The descriptor and the abandoned flag are passed by value because
  // the thread may use both after the link object is destroyed.
  std::shared_ptr<SimLink> link(new SimLink(fd));
  link->reader_ = std::thread(&SimLink::read_loop, std::weak_ptr<SimLink>(link), fd, link->abandoned_);
  return link;
}

SimLink::SimLink(int fd) : fd_(fd) {}

// The shutdown wakes a reader blocked in recv, which join() would otherwise wait for. The
// descriptor is closed only after the join, since the system could give a closed number to another
// file while the reader still uses it. Requests still pending are destroyed without a call.
SimLink::~SimLink() {
  ::shutdown(fd_, SHUT_RDWR);
  if (reader_.joinable()) {
    // The last holder may be a handler running on the reader itself.
    if (reader_.get_id() == std::this_thread::get_id()) {
      // The reader closes the descriptor once it sees it was abandoned.
      abandoned_->store(true);
      // A thread cannot join itself, and destroying a joinable std::thread terminates the program.
      // Returning early leaves the one close to the reader.
      reader_.detach();
      return;
    }
    reader_.join();
  }
  ::close(fd_);
}

bool SimLink::peer_hung_up() const {
  // The timeout of 0 keeps this from blocking. POLLRDHUP has to be asked for, while POLLHUP and
  // POLLERR are reported regardless. A failing poll counts as not hung up.
  pollfd watched{fd_, POLLRDHUP, 0};
  return ::poll(&watched, 1, 0) > 0 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// The reason is empty until lose() fills it, so a write that fails earlier gets the general
// wording. This locks mutex_; request(), which already holds it, builds the same error itself.
RadioError SimLink::gone() const {
  std::lock_guard hold(mutex_);
  return lost_error(loss_reason_.empty() ? "the simulated peripheral is gone" : loss_reason_);
}

RadioResult<void> SimLink::send(const std::vector<std::uint8_t>& frame) {
  if (!alive_)
    return std::unexpected(gone());
  bool failed = false;
  {
    // Held for the whole frame, since the kernel may take it in pieces and a second writer in
    // between would mix two frames.
    std::lock_guard hold(write_mutex_);
    std::size_t done = 0;
    while (done < frame.size()) {
      // MSG_NOSIGNAL makes a vanished peer an ordinary error here instead of a SIGPIPE, which by
      // default ends the process.
      const ssize_t sent = ::send(fd_, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
      if (sent > 0) {
        done += static_cast<std::size_t>(sent);
        continue;
      }
      if (sent < 0 && errno == EINTR)
        continue;
      ::shutdown(fd_, SHUT_RDWR);
      failed = true;
      break;
    }
  }
  if (!failed)
    return {};
  // The shut socket tells the reader, which reports the loss on its own thread: reporting it here would run
  // the handlers inside a caller that may be freed by them. The radio already sees the hung-up link and
  // opens a new one for whoever asks next.
  write_failed_ = true;
  return std::unexpected(gone());
}

RadioResult<void> SimLink::request(std::uint32_t id, const std::vector<std::uint8_t>& frame, ReplyHandler handler) {
  {
    // lose() clears alive_ and collects pending_ under this same lock, so a request is either
    // refused here or found by lose(); it cannot be left waiting.
    std::lock_guard hold(mutex_);
    if (!alive_)
      return std::unexpected(lost_error(loss_reason_.empty() ? "the simulated peripheral is gone" : loss_reason_));
    // Registered before the frame is sent, or the reply could arrive with no handler in place.
    // emplace keeps an existing entry, so an id must not be reused while it is pending.
    pending_.emplace(id, std::move(handler));
  }
  auto sent = send(frame);
  if (!sent) {
    forget(id);
    return sent;
  }
  return {};
}

void SimLink::forget(std::uint32_t id) {
  // Declared before the lock so that it is destroyed after the unlock: freeing the handler frees
  // its captures, and their destructors may need mutex_.
  ReplyHandler dropped;
  std::lock_guard hold(mutex_);
  auto found = pending_.find(id);
  if (found == pending_.end())
    return;
  dropped = std::move(found->second);
  pending_.erase(found);
}

// Each call uses up one refusal: after a count of 2, two calls return the code and the third
// returns 0. Zero is free to mean "go ahead" because dispatch() rejects a refusal with code 0.
std::uint32_t SimLink::take_write_refusal() {
  std::lock_guard hold(mutex_);
  if (refused_writes_ == 0)
    return 0;
  --refused_writes_;
  return refusal_code_;
}

EventToken SimLink::add_notification_handler(std::uint32_t characteristic,
                                             std::function<void(RadioResult<std::vector<std::uint8_t>>)> handler) {
  std::lock_guard hold(mutex_);
  // One counter serves notification, connection and watcher handlers, so the three kinds do not
  // share token values.
  const EventToken token = next_token_++;
  notification_handlers_[characteristic].emplace(token, std::move(handler));
  return token;
}

bool SimLink::remove_notification_handler(std::uint32_t characteristic, EventToken token) {
  std::lock_guard hold(mutex_);
  auto found = notification_handlers_.find(characteristic);
  return found != notification_handlers_.end() && found->second.erase(token) == 1;
}

EventToken SimLink::add_connection_handler(std::uint32_t device, std::function<void()> handler) {
  std::lock_guard hold(mutex_);
  const EventToken token = next_token_++;
  connection_handlers_[device].emplace(token, std::move(handler));
  return token;
}

bool SimLink::remove_connection_handler(std::uint32_t device, EventToken token) {
  std::lock_guard hold(mutex_);
  auto found = connection_handlers_.find(device);
  return found != connection_handlers_.end() && found->second.erase(token) == 1;
}

// Also called on the reader thread while a reply handler runs, which works only because on_reply()
// has released mutex_ by then.
void SimLink::set_device_status(std::uint32_t device, BluetoothConnectionStatus status) {
  std::lock_guard hold(mutex_);
  device_status_[device] = status;
}

BluetoothConnectionStatus SimLink::device_status(std::uint32_t device) const {
  std::lock_guard hold(mutex_);
  // Overrides the map, where a status set after lose() marked the devices could still read as
  // connected.
  if (!alive_)
    return BluetoothConnectionStatus::disconnected;
  auto found = device_status_.find(device);
  return found == device_status_.end() ? BluetoothConnectionStatus::disconnected : found->second;
}

EventToken SimLink::add_watcher(WatcherHandlers handlers) {
  std::lock_guard hold(mutex_);
  const EventToken token = next_token_++;
  watchers_.emplace(token, std::move(handlers));
  return token;
}

// An empty result can also mean that dispatch() or lose() took the watcher first; the stopped
// handler is then theirs to call.
std::optional<WatcherHandlers> SimLink::remove_watcher(EventToken token) {
  std::lock_guard hold(mutex_);
  auto found = watchers_.find(token);
  if (found == watchers_.end())
    return std::nullopt;
  WatcherHandlers handlers = std::move(found->second);
  watchers_.erase(found);
  return handlers;
}

void SimLink::read_loop(std::weak_ptr<SimLink> weak, int fd, std::shared_ptr<std::atomic<bool>> abandoned) {
  // Ends the link. No holder left: the link is being destroyed elsewhere and there is nobody to tell.
  const auto end = [&](std::string reason) {
    if (auto link = weak.lock()) {
      // After a failed write send() shut the socket itself, so the ended read does not show that
      // the peripheral closed it.
      if (link->write_failed_)
        reason = "the simulated peripheral is gone";
      link->lose(reason);
    }
    // Released above: if that was the last holder the descriptor is this thread's to close.
    if (abandoned->load())
      ::close(fd);
  };
  for (;;) {
    std::array<std::uint8_t, 4> prefix{};
    if (!read_exact(fd, prefix.data(), prefix.size()))
      return end("the simulated peripheral closed the link");
    const auto length = ble_sim::frame_length(prefix);
    if (!length)
      return end("the simulated peripheral sent a frame of unusable length");
    // The first byte is the type and the rest the body: a 10-byte frame gives dispatch() 9 bytes.
    // Reading frame[0] relies on frame_length() accepting no length of 0.
    std::vector<std::uint8_t> frame(*length);
    if (!read_exact(fd, frame.data(), frame.size()))
      return end("the simulated peripheral closed the link inside a frame");
    bool readable = false;
    if (auto link = weak.lock())
      readable = link->dispatch(static_cast<MessageType>(frame[0]), std::span<const std::uint8_t>(frame).subspan(1));
    else
      return; // being destroyed elsewhere, which joins this thread
    // Letting go of the link just above may have destroyed it on this thread, so only the by-value
    // copies may be used from here on.
    if (abandoned->load()) {
      ::close(fd);
      return;
    }
    if (!readable)
      return end(fmt::format("the simulated peripheral sent an unreadable message of type 0x{:02X}", frame[0]));
  }
}

// A reply holds the request id, a result code and then the body (code 0) or an error text. The
// handler leaves pending_ before it runs, so a second reply with the same id finds nothing.
bool SimLink::on_reply(ble_sim::Reader& reader) {
  const auto id = reader.u32();
  const auto code = reader.u32();
  if (!id || !code)
    return false;
  ReplyHandler handler;
  {
    std::lock_guard hold(mutex_);
    auto found = pending_.find(*id);
    if (found != pending_.end()) {
      handler = std::move(found->second);
      pending_.erase(found);
    }
  }
  if (*code != 0) {
    // Parsed even when nobody waits, so a malformed text ends the link in that case too.
    auto text = reader.text();
    if (!text || !reader.at_end()) {
      // An unreadable reply ends the link; its request fails after the loss is reported, like every other.
      std::lock_guard hold(mutex_);
      unreadable_reply_ = std::move(handler);
      return false;
    }
    if (handler)
      handler(std::unexpected(RadioError{*code, *text}));
    return true;
  }
  const auto body = reader.rest();
  // A reply nobody waits for (cancelled, or never asked) is dropped without a word.
  if (!handler)
    return true;
  if (handler(std::span<const std::uint8_t>(body)))
    return true;
  // Kept apart from pending_, whose entries fail with the link-lost error, while lose() gives this
  // one the invalid-data error.
  std::lock_guard hold(mutex_);
  unreadable_reply_ = std::move(handler);
  return false;
}

bool SimLink::dispatch(MessageType type, std::span<const std::uint8_t> body) {
  ble_sim::Reader reader(body);
  switch (type) {
  case MessageType::reply:
    return on_reply(reader);
  case MessageType::advertisement: {
    AdvertisementSighting sighting;
    const auto address = reader.u64();
    const auto address_type = reader.u8();
    const auto advertisement_type = reader.u8();
    const auto has_rssi = reader.u8();
    const auto rssi = reader.u16();
    auto name = reader.text();
    const auto count = reader.u8();
    if (!address || !address_type || !advertisement_type || !has_rssi || !rssi || !name || !count)
      return false;
    for (std::uint8_t index = 0; index < *count; ++index) {
      auto uuid = reader.uuid();
      if (!uuid)
        return false;
      sighting.service_uuids.push_back(*uuid);
    }
    if (!reader.at_end())
      return false;
    // Keeps the low 48 bits, the size of a Bluetooth address: 0xAABB112233445566 becomes
    // 0x112233445566.
    sighting.address = *address & 0xFFFF'FFFF'FFFFULL;
    sighting.address_type = *address_type;
    sighting.advertisement_type = *advertisement_type;
    // The field is in the message even without a reading, so it is read above and used only when
    // flagged. The cast restores the sign: 0xFFC4 becomes -60.
    if (*has_rssi != 0)
      sighting.rssi = static_cast<std::int16_t>(*rssi);
    sighting.local_name = std::move(*name);
    std::vector<std::function<void(AdvertisementSighting)>> receivers;
    {
      // Copying lets a receiver add or remove watchers without deadlocking or disturbing this
      // loop. One removed after the copy still gets this sighting.
      std::lock_guard hold(mutex_);
      for (auto& [token, handlers] : watchers_)
        if (handlers.received)
          receivers.push_back(handlers.received);
    }
    for (auto& receiver : receivers)
      receiver(sighting);
    return true;
  }
  case MessageType::notification: {
    const auto characteristic = reader.u32();
    if (!characteristic)
      return false;
    auto value = reader.rest();
    std::vector<std::function<void(RadioResult<std::vector<std::uint8_t>>)>> receivers;
    {
      std::lock_guard hold(mutex_);
      if (auto found = notification_handlers_.find(*characteristic); found != notification_handlers_.end())
        for (auto& [token, handler] : found->second)
          receivers.push_back(handler);
    }
    for (auto& receiver : receivers) {
      // A value of exactly the maximum length is delivered. A longer one becomes an error for the
      // handlers, and the link lives on.
      if (value.size() > ble_sim::max_notification_length)
        receiver(std::unexpected(
            RadioError{radio_bad_data_code, fmt::format("{} (a notification of {} bytes is longer than {})",
                                                        radio_error_text(radio_bad_data_code), value.size(),
                                                        ble_sim::max_notification_length)}));
      else
        receiver(value);
    }
    return true;
  }
  case MessageType::connection_status: {
    const auto device = reader.u32();
    const auto status = reader.u8();
    if (!device || !status || *status > 1 || !reader.at_end())
      return false;
    std::vector<std::function<void()>> receivers;
    {
      std::lock_guard hold(mutex_);
      // Stored before the handlers run, since they get no argument and must ask device_status()
      // for the new state.
      device_status_[*device] = static_cast<BluetoothConnectionStatus>(*status);
      if (auto found = connection_handlers_.find(*device); found != connection_handlers_.end())
        for (auto& [token, handler] : found->second)
          receivers.push_back(handler);
    }
    for (auto& receiver : receivers)
      receiver();
    return true;
  }
  case MessageType::watcher_stopped: {
    const auto code = reader.u32();
    if (!code || !reader.at_end())
      return false;
    std::map<EventToken, WatcherHandlers> stopped;
    {
      std::lock_guard hold(mutex_);
      // One message stops all watchers. With the map emptied first, a stopped handler can register
      // a new watcher that this pass leaves alone.
      stopped = std::move(watchers_);
      watchers_.clear();
    }
    for (auto& [token, handlers] : stopped)
      if (handlers.stopped)
        handlers.stopped(RadioError{*code, radio_error_text(*code)});
    return true;
  }
  case MessageType::refuse_writes: {
    const auto count = reader.u32();
    const auto code = reader.u32();
    if (!count || !code || *code == 0 || !reader.at_end())
      return false;
    std::lock_guard hold(mutex_);
    // Replaces an earlier order instead of adding to it: 3 followed by 1 refuses one write, and 0
    // withdraws what is left.
    refused_writes_ = *count;
    refusal_code_ = *code;
    return true;
  }
  default:
    return false;
  }
}

// Connection and notification handlers stay registered, so their owners can still remove them by
// token afterwards.
void SimLink::lose(const std::string& reason) {
  const RadioError error = lost_error(reason);
  // First the devices read as disconnected and their handlers run, then the link reads as lost and the requests
  // fail: a caller whose request failed finds the loss already reported. A request made in between is still
  // registered, and fails below with the rest.
  std::vector<std::function<void()>> connection_receivers;
  std::map<EventToken, WatcherHandlers> watchers;
  {
    std::lock_guard hold(mutex_);
    // The writer and the reader may both find the end; it is reported once.
    if (lost_)
      return;
    lost_ = true;
    loss_reason_ = reason;
    // alive_ is still true while the handlers below run, so device_status() answers them from this
    // map.
    for (auto& [device, status] : device_status_)
      status = BluetoothConnectionStatus::disconnected;
    for (auto& [device, handlers] : connection_handlers_)
      for (auto& [token, handler] : handlers)
        connection_receivers.push_back(handler);
    watchers = std::move(watchers_);
    watchers_.clear();
  }
  for (auto& receiver : connection_receivers)
    receiver();
  for (auto& [token, handlers] : watchers)
    if (handlers.stopped)
      handlers.stopped(error);
  std::map<std::uint32_t, ReplyHandler> pending;
  ReplyHandler unreadable;
  {
    std::lock_guard hold(mutex_);
    alive_ = false;
    pending = std::move(pending_);
    pending_.clear();
    unreadable = std::move(unreadable_reply_);
    unreadable_reply_ = nullptr;
  }
  if (unreadable)
    unreadable(std::unexpected(RadioError{radio_bad_data_code, radio_error_text(radio_bad_data_code)}));
  // The returned bool is ignored, as the link has already ended. Requests fail in ascending order
  // of id.
  for (auto& [id, handler] : pending)
    handler(std::unexpected(error));
}

} // namespace tessaline::platform::linux_os
