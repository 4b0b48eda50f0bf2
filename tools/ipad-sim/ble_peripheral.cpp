/*
 * Plays the iPad's half of a simulated Bluetooth radio: it accepts a receiver on a local socket,
 * decodes its length-prefixed frames and answers them from a fixed GATT tree, while text commands
 * arm faults or push frames of their own. Requests go from accept_loop through read_loop to
 * handle, and answers go through reply and send into a queue that drain writes out. One State
 * holds the current socket, the advertising settings and the faults waiting for a request, and the
 * coroutines share its ownership. After a wait they compare their own socket with State's to learn
 * whether their link is still current. There are no locks, so commands must come in on the
 * executor's thread.
 */
#include "tools/ipad-sim/ble_peripheral.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>
#include <optional>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <fmt/format.h>

#include "platform/bluetooth_radio.hpp"
#include "platform/linux/ble_sim_wire.hpp"
#include "support/hex.hpp"
#include "tools/ipad-sim/ble_pairing.hpp"
#include "transport/ble/advertisement.hpp"

namespace tessaline::ipad_sim {

namespace {

using platform::BluetoothUuid;
using platform::ble_sim::MessageType;
using platform::ble_sim::Reader;
using platform::ble_sim::Writer;
using Socket = asio::local::stream_protocol::socket;

// The parse result is dereferenced unchecked, so the text must be a well-formed UUID literal.
BluetoothUuid uuid(std::string_view text) { return *platform::ble_sim::parse_uuid(text); }

const BluetoothUuid service_uuid = uuid("7F3A0001-6C1B-4C8D-9E2A-11A0B1C2D3E4");
const BluetoothUuid event_uuid = uuid("7F3A0004-6C1B-4C8D-9E2A-11A0B1C2D3E4");
const BluetoothUuid control_uuid = uuid("7F3A0005-6C1B-4C8D-9E2A-11A0B1C2D3E4");
const BluetoothUuid cccd_uuid = uuid("00002902-0000-1000-8000-00805F9B34FB");

// The one GATT tree: the device, the app's service, its two characteristics and their
// notification descriptors.
constexpr std::uint32_t device_handle = 1;
// The receiver learns these numbers from the listing replies and sends them back in later
// requests, where handle() compares them. They are constants, so they stay the same across
// connections.
constexpr std::uint32_t service_handle = 2;
constexpr std::uint32_t event_handle = 3;
constexpr std::uint32_t event_cccd_handle = 4;
constexpr std::uint32_t control_handle = 5;
constexpr std::uint32_t control_cccd_handle = 6;

std::string_view characteristic_name(std::uint32_t handle) {
  return handle == event_handle ? "event" : handle == control_handle ? "control" : "unknown";
}

// What the next request meets, set by a command.
enum class NextReply { normal, stall, vanish, truncate, fail };

// The model numbers of "iPad13,4"; 0 and 0 for anything else.
std::pair<std::uint8_t, std::uint8_t> model_numbers(std::string_view model) {
  // The text is copied first because sscanf needs a terminating null, which a string_view does not
  // promise. "iPad13,4" converts two numbers and gives 13 and 4; "iPad13" converts only one and
  // gives 0 and 0, as does a number that would not fit in a byte.
  unsigned major = 0;
  unsigned minor = 0;
  if (std::sscanf(std::string(model).c_str(), "iPad%u,%u", &major, &minor) != 2 || major > 255 || minor > 255)
    return {0, 0};
  return {static_cast<std::uint8_t>(major), static_cast<std::uint8_t>(minor)};
}

// How the app names itself on the radio.
enum class NameMode { compact, plain };

// A directed wake: the receiver it asks for (the first 4 bytes of that receiver's identity) and its counter.
struct DirectedWake {
  std::array<std::uint8_t, 4> receiver{};
  std::uint8_t counter = 0;
};

} // namespace

// The coroutines below take a shared_ptr to this, so it stays alive until the last of them has
// returned, even when the BlePeripheral that made it is gone.
struct BlePeripheral::State : std::enable_shared_from_this<BlePeripheral::State> {
  // The pairing peer reads this->config because the parameter of the same name has been moved from
  // by then. That needs config to be declared, and so initialised, before pairing.
  State(asio::any_io_executor executor, BlePeripheralConfig config, Report report)
      : executor(executor), config(std::move(config)), report(std::move(report)), acceptor(executor),
        advertising_timer(executor), pairing(this->config.peer_id, this->config.pairing_name) {}

  asio::any_io_executor executor;
  BlePeripheralConfig config;
  Report report;
  asio::local::stream_protocol::acceptor acceptor;
  std::filesystem::path path;
  std::shared_ptr<Socket> socket; // the receiver now connected
  // Whole frames in sending order. They belong to the current link, so drop_connection clears
  // them.
  std::deque<std::vector<std::uint8_t>> outbox;
  bool writing = false;
  // A one-shot: reply() takes it and puts normal back. There is one slot, so a second command
  // replaces a fault that has not struck yet.
  NextReply next = NextReply::normal;
  // Read only when next is NextReply::fail.
  std::uint32_t fail_code = 0;
  // Also one-shots, but apart from next: a listing or a write takes the GATT status, while only a
  // write takes the ATT error, which can therefore wait through any number of listings.
  std::optional<std::uint8_t> next_gatt_status;
  std::optional<std::uint8_t> next_att_error;
  bool stopped = false;
  // The advertising, as commands leave it.
  asio::steady_timer advertising_timer;
  bool scanning = false; // a receiver asked for a scan and has not stopped it
  bool advertising = true;
  bool twin = false;
  NameMode name_mode = NameMode::compact;
  std::string plain_name;
  std::optional<DirectedWake> wake;
  // The app's side of the pairing exchange on the control characteristic.
  BlePairingPeer pairing;

  // Reports go out before the notifications they accompany, and the flag of each pair picks the
  // characteristic handle.
  void emit(const BlePairingPeer::Output& output) {
    for (const auto& line : output.reports)
      report(line);
    for (const auto& [on_control, value] : output.notifications)
      send(Writer(MessageType::notification).u32(on_control ? control_handle : event_handle).rest(value).frame());
  }

  // Form A: the first 4 bytes of the peer id and the model numbers.
  std::string compact_name() const {
    const auto [major, minor] = model_numbers(config.model);
    ble::CompactPeer peer;
    std::copy_n(config.peer_id.begin(), 4, peer.peer_prefix.begin());
    peer.model_major = major;
    peer.model_minor = minor;
    return ble::encode_compact_peer(peer);
  }

  // Form B: the first 2 bytes of the peer id, the receiver asked for and the counter.
  std::string wake_name(const DirectedWake& directed) const {
    ble::CompactWake token{config.peer_id[0],    config.peer_id[1],    directed.receiver[0], directed.receiver[1],
                           directed.receiver[2], directed.receiver[3], directed.counter};
    return ble::encode_compact_wake(token);
  }

  // As the app does it: the advertisement lists the service with the compact name, the scan response carries the
  // wake token while the app wants a receiver, else the same name. A plain name replaces both.
  void advertise_once() {
    // The loop keeps ticking while advertising is off, so "advertise on" takes effect at the next
    // tick without a new scan request.
    if (!advertising || !scanning)
      return;
    const std::string advertised = name_mode == NameMode::plain ? plain_name : compact_name();
    const std::string responded = name_mode == NameMode::plain ? plain_name : wake ? wake_name(*wake) : advertised;
    // The twin sends the same two frames under its own address, and only while "advertise twice"
    // holds.
    for (const std::uint64_t address : {config.address, config.twin_address}) {
      if (address == config.twin_address && !twin)
        continue;
      // The advertisement carries the service UUID after a 1; the scan response below has a 0
      // there and no UUID. The cast sends -48 as its 16-bit two's complement pattern, 0xFFD0.
      send(Writer(MessageType::advertisement)
               .u64(address)
               .u8(config.address_type)
               .u8(0)
               .u8(1)
               .u16(static_cast<std::uint16_t>(-48))
               .text(advertised)
               .u8(1)
               .uuid(service_uuid)
               .frame());
      send(Writer(MessageType::advertisement)
               .u64(address)
               .u8(config.address_type)
               .u8(ble::scan_response_type)
               .u8(1)
               .u16(static_cast<std::uint16_t>(-48))
               .text(responded)
               .u8(0)
               .frame());
    }
  }

  // Sends once straight away and then after each interval. It ends when the scan stops, the link
  // changes or the timer is cancelled, and its own copy of the socket is what tells it that the
  // link changed.
  static asio::awaitable<void> advertise_loop(std::shared_ptr<State> self, std::shared_ptr<Socket> socket) {
    while (!self->stopped && self->scanning && self->socket == socket) {
      self->advertise_once();
      self->advertising_timer.expires_after(self->config.advertising_interval);
      std::error_code error;
      co_await self->advertising_timer.async_wait(asio::redirect_error(asio::use_awaitable, error));
      if (error)
        co_return;
    }
  }

  void start_advertising() {
    scanning = true;
    // Makes the pending wait of an earlier loop fail, so that loop returns and a repeated scan
    // request does not double the pace.
    advertising_timer.cancel();
    asio::co_spawn(executor, advertise_loop(shared_from_this(), socket), asio::detached);
  }

  void send(std::vector<std::uint8_t> frame) {
    // With no receiver the frame is dropped silently, so callers need not check the link first.
    if (!socket)
      return;
    outbox.push_back(std::move(frame));
    if (!writing)
      asio::co_spawn(executor, drain(shared_from_this(), socket), asio::detached);
  }

  static asio::awaitable<void> drain(std::shared_ptr<State> self, std::shared_ptr<Socket> socket) {
    self->writing = true;
    while (!self->outbox.empty() && self->socket == socket) {
      // The frame is moved into a local because async_write only refers to its bytes, and
      // drop_connection may clear the queue while the write is under way.
      auto frame = std::move(self->outbox.front());
      self->outbox.pop_front();
      std::error_code error;
      co_await asio::async_write(*socket, asio::buffer(frame), asio::redirect_error(asio::use_awaitable, error));
      if (error)
        break;
    }
    self->writing = false;
  }

  // Ends the current link from this side; without one it does nothing and reports nothing. Closing
  // makes the pending read fail, and since the socket pointer is already reset by then, read_loop
  // sees that its link is no longer current and does not report a second close. The name, wake and
  // twin settings survive for the next receiver.
  void drop_connection(std::string_view why) {
    if (!socket)
      return;
    std::error_code ignored;
    socket->shutdown(Socket::shutdown_both, ignored);
    socket->close(ignored);
    socket.reset();
    outbox.clear();
    scanning = false;
    advertising_timer.cancel();
    report(fmt::format("closed {}", why));
  }

  // Goes on accepting while a link is served, because read_loop is spawned and not awaited.
  // Closing the acceptor in stop() fails the pending accept and ends the loop.
  static asio::awaitable<void> accept_loop(std::shared_ptr<State> self) {
    for (;;) {
      std::error_code error;
      auto accepted = std::make_shared<Socket>(self->executor);
      co_await self->acceptor.async_accept(*accepted, asio::redirect_error(asio::use_awaitable, error));
      if (error || self->stopped)
        co_return;
      // A receiver that connects again replaces the earlier link, as a radio that lost its peer does.
      self->drop_connection("replaced");
      // Must follow drop_connection, which acts on whatever socket is stored and would otherwise
      // close the new one.
      self->socket = accepted;
      // A fault armed before this connection, even while nobody was connected, does not carry over
      // to it.
      self->next = NextReply::normal;
      self->pairing.link_reset();
      self->report("connected");
      asio::co_spawn(self->executor, read_loop(self, accepted), asio::detached);
    }
  }

  // Reads a 4-byte prefix, then as many bytes as it announces: the first is the message type and
  // the rest its body. One request is handled to the end before the next is read.
  static asio::awaitable<void> read_loop(std::shared_ptr<State> self, std::shared_ptr<Socket> socket) {
    for (;;) {
      std::array<std::uint8_t, 4> prefix{};
      std::error_code error;
      co_await asio::async_read(*socket, asio::buffer(prefix), asio::redirect_error(asio::use_awaitable, error));
      if (error)
        break;
      // Without a usable length the start of the next frame cannot be found, so the link is given
      // up.
      const auto length = platform::ble_sim::frame_length(prefix);
      if (!length)
        break;
      std::vector<std::uint8_t> frame(*length);
      co_await asio::async_read(*socket, asio::buffer(frame), asio::redirect_error(asio::use_awaitable, error));
      // Another receiver may have taken over during the read; a request from the old link must not
      // be answered on the new one.
      if (error || self->socket != socket)
        break;
      self->handle(static_cast<MessageType>(frame[0]), std::span<const std::uint8_t>(frame).subspan(1));
      // handle() itself can end the link, for example when a vanish was armed.
      if (self->socket != socket)
        co_return;
    }
    // Only the current link may be dropped here. A loop that was replaced would otherwise close
    // its successor's socket.
    if (self->socket == socket)
      self->drop_connection("by the receiver");
  }

  // Sends a reply unless a command said otherwise for this one.
  void reply(std::uint32_t id, Writer body_after_code) {
    // Taken before the switch, so a fault strikes exactly one request, whichever branch runs.
    const NextReply mode = std::exchange(next, NextReply::normal);
    switch (mode) {
    // The link stays open and later requests are answered; only this id never gets its reply.
    case NextReply::stall:
      report(fmt::format("stalled {}", id));
      return;
    case NextReply::vanish:
      drop_connection("mid-operation");
      return;
    // The prepared body is left out: a non-zero code is followed by a text, while code 0 below is
    // followed by the result.
    case NextReply::fail:
      send(Writer(MessageType::reply).u32(id).u32(fail_code).text("the simulated iPad refused").frame());
      return;
    case NextReply::truncate:
    case NextReply::normal:
      break;
    }
    // The argument is a complete frame used only as a container. Skipping 5 bytes, the 4-byte
    // prefix and the type, leaves the fields themselves. An empty listing has 3 of them, one
    // status byte and a 16-bit count, and a truncated reply sends 2.
    const auto frame = body_after_code.frame();
    auto body = std::span<const std::uint8_t>(frame).subspan(5);
    // A truncated reply keeps its length prefix honest: only the body is short.
    if (mode == NextReply::truncate && !body.empty())
      body = body.first(body.size() - 1);
    send(Writer(MessageType::reply).u32(id).u32(0).rest(body).frame());
  }
  // The body of a listing: status, item count, then a handle and UUID for each item. It is built
  // before reply() runs, so the armed GATT status is used up even if that reply is then stalled or
  // refused. A non-zero status does not remove the items.
  Writer list_reply(std::initializer_list<std::pair<std::uint32_t, BluetoothUuid>> items) {
    Writer body(MessageType::reply);
    body.u8(std::exchange(next_gatt_status, std::nullopt).value_or(0)).u16(static_cast<std::uint16_t>(items.size()));
    for (const auto& [handle, id] : items)
      body.u32(handle).uuid(id);
    return body;
  }

  // The body of a write result: status, a flag for an ATT error, and that error. With nothing
  // armed it is 0, 0, 0. After "att 5" it is 2, 1, 5, and with "gatt-status 3" armed as well it is
  // 3, 1, 5, because an explicit status wins over the 2.
  Writer write_reply() {
    Writer body(MessageType::reply);
    const auto att = std::exchange(next_att_error, std::nullopt);
    const std::uint8_t status = std::exchange(next_gatt_status, std::nullopt).value_or(att ? 2 : 0);
    body.u8(status).u8(att ? 1 : 0).u8(att.value_or(0));
    return body;
  }

  // Fields are read in wire order, and a missing one becomes 0 or an empty UUID. A short request
  // is therefore still answered, usually as one for an unknown handle.
  void handle(MessageType type, std::span<const std::uint8_t> body) {
    Reader reader(body);
    switch (type) {
    case MessageType::scan_start:
      report("scan started");
      start_advertising();
      return;
    case MessageType::scan_stop:
      report("scan stopped");
      scanning = false;
      advertising_timer.cancel();
      return;
    case MessageType::open_device: {
      const auto id = reader.u32().value_or(0);
      const auto address = reader.u64().value_or(0);
      report(fmt::format("open-device {:012X}", address));
      // The twin's address ends up here too. This refusal goes through send() and not reply(), so
      // an armed fault stays in place for a later request.
      if (address != config.address) {
        send(Writer(MessageType::reply).u32(id).u32(0x80070490).text("Element not found.").frame());
        return;
      }
      reply(id, std::move(Writer(MessageType::reply)
                              .u32(device_handle)
                              .u8(1)
                              .text(config.device_id)
                              .u16(config.connection_interval)
                              .u16(config.connection_latency)
                              .u16(config.link_timeout)));
      return;
    }
    case MessageType::list_services: {
      const auto id = reader.u32().value_or(0);
      const auto device = reader.u32().value_or(0);
      const auto wanted = reader.uuid().value_or(BluetoothUuid{});
      report(fmt::format("services {}", platform::ble_sim::uuid_text(wanted)));
      // A wrong handle or an unknown UUID gets an empty listing with the usual status, not an
      // error. The characteristic and descriptor listings do the same.
      if (device == device_handle && wanted == service_uuid)
        reply(id, list_reply({{service_handle, service_uuid}}));
      else
        reply(id, list_reply({}));
      return;
    }
    case MessageType::list_characteristics: {
      const auto id = reader.u32().value_or(0);
      const auto service = reader.u32().value_or(0);
      const auto wanted = reader.uuid().value_or(BluetoothUuid{});
      report(fmt::format("characteristics {}", platform::ble_sim::uuid_text(wanted)));
      if (service == service_handle && wanted == event_uuid)
        reply(id, list_reply({{event_handle, event_uuid}}));
      else if (service == service_handle && wanted == control_uuid)
        reply(id, list_reply({{control_handle, control_uuid}}));
      else
        reply(id, list_reply({}));
      return;
    }
    case MessageType::list_descriptors: {
      const auto id = reader.u32().value_or(0);
      const auto characteristic = reader.u32().value_or(0);
      const auto wanted = reader.uuid().value_or(BluetoothUuid{});
      report(
          fmt::format("descriptors {} {}", characteristic_name(characteristic), platform::ble_sim::uuid_text(wanted)));
      if (wanted == cccd_uuid && characteristic == event_handle)
        reply(id, list_reply({{event_cccd_handle, cccd_uuid}}));
      else if (wanted == cccd_uuid && characteristic == control_handle)
        reply(id, list_reply({{control_cccd_handle, cccd_uuid}}));
      else
        reply(id, list_reply({}));
      return;
    }
    case MessageType::write_characteristic: {
      const auto id = reader.u32().value_or(0);
      const auto characteristic = reader.u32().value_or(0);
      const auto option = reader.u8().value_or(0);
      const auto value = reader.rest();
      report(fmt::format("write {} {} {}", characteristic_name(characteristic),
                         option == 0 ? "with-response" : "without-response", hex_encode(value)));
      // The app reads only what it accepted: a refused or lost write reaches nobody.
      const bool accepted = next == NextReply::normal && !next_gatt_status && !next_att_error;
      const std::vector<std::uint8_t> written(value.begin(), value.end());
      // The write's result is queued before the notifications it causes, so the receiver sees its
      // write completed before the pairing answer arrives. The option byte affects only the
      // report: a write without response is answered as well.
      reply(id, write_reply());
      if (accepted && characteristic == control_handle)
        emit(pairing.control_written(written));
      return;
    }
    case MessageType::write_descriptor: {
      const auto id = reader.u32().value_or(0);
      const auto descriptor = reader.u32().value_or(0);
      // The value is reported but not stored, so notifications are sent whether or not the
      // receiver has enabled them.
      const auto value = reader.rest();
      report(fmt::format("descriptor {} {}", descriptor == event_cccd_handle ? "event" : "control", hex_encode(value)));
      reply(id, write_reply());
      return;
    }
    // Nothing has to be undone for a cancel or a close: no request stays pending here, and the
    // handles are constants.
    case MessageType::cancel:
      report(fmt::format("cancel {}", reader.u32().value_or(0)));
      return;
    case MessageType::close:
      report(fmt::format("close {}", reader.u32().value_or(0)));
      return;
    case MessageType::prefer_connection: {
      (void)reader.u32();
      report(reader.u8().value_or(0) == 1 ? "connection-request throughput" : "connection-request other");
      return;
    }
    default:
      report(fmt::format("unknown message 0x{:02X}", static_cast<unsigned>(type)));
      return;
    }
  }

  std::optional<std::uint32_t> notify_target(std::string_view name) {
    if (name == "event")
      return event_handle;
    if (name == "control")
      return control_handle;
    return std::nullopt;
  }

  // Carries out one command; an error text when it could not.
  std::optional<std::string> run(std::string_view line) {
    std::vector<std::string_view> words;
    // Splits at spaces and skips the empty pieces between them. For "att  5" it takes "att", finds
    // nothing between the two spaces, takes "5", and stops as start becomes 7, past the length of
    // 6. The words are views into line.
    for (std::size_t start = 0; start <= line.size();) {
      const auto space = line.find(' ', start);
      const auto end = space == std::string_view::npos ? line.size() : space;
      if (end > start)
        words.push_back(line.substr(start, end - start));
      start = end + 1;
    }
    if (words.empty())
      return "empty command";
    const std::string_view verb = words[0];
    // Base 0 lets the prefix choose the notation: 31 and 0x1F are the same number, and 010 is 8. A
    // missing word, or one that stoul throws on, gives nullopt.
    auto number = [&](std::size_t index) -> std::optional<std::uint32_t> {
      if (index >= words.size())
        return std::nullopt;
      try {
        return static_cast<std::uint32_t>(std::stoul(std::string(words[index]), nullptr, 0));
      } catch (...) {
        return std::nullopt;
      }
    };
    if (verb == "stall" || verb == "vanish" || verb == "truncate") {
      next = verb == "stall" ? NextReply::stall : verb == "vanish" ? NextReply::vanish : NextReply::truncate;
      return std::nullopt;
    }
    if (verb == "fail") {
      auto code = number(1);
      // Code 0 marks success in a reply, so it cannot stand for a failure.
      if (!code || *code == 0)
        return "fail needs a non-zero code";
      next = NextReply::fail;
      fail_code = *code;
      return std::nullopt;
    }
    if (verb == "gatt-status" || verb == "att") {
      auto value = number(1);
      if (!value || *value > 255)
        return std::string(verb) + " needs a number from 0 to 255";
      (verb == "att" ? next_att_error : next_gatt_status) = static_cast<std::uint8_t>(*value);
      return std::nullopt;
    }
    if (verb == "advertise") {
      const std::string_view how = words.size() > 1 ? words[1] : std::string_view{};
      // The two pairs are independent switches: "off" followed by "on" leaves the twin as it was.
      if (how == "off" || how == "on")
        advertising = how == "on";
      else if (how == "twice" || how == "once")
        twin = how == "twice";
      else
        return "advertise needs on, off, twice or once";
      return std::nullopt;
    }
    if (verb == "rename") {
      // Everything after the verb, spaces included; nothing at all advertises an empty name.
      const auto rest = line.find("rename") + std::string_view("rename").size();
      plain_name = rest < line.size() ? std::string(line.substr(rest + 1)) : std::string();
      name_mode = NameMode::plain;
      return std::nullopt;
    }
    if (verb == "compact") {
      name_mode = NameMode::compact;
      return std::nullopt;
    }
    if (verb == "wake") {
      if (words.size() == 2 && words[1] == "off") {
        wake.reset();
        return std::nullopt;
      }
      auto receiver = words.size() == 3 ? hex_decode(words[1]) : Result<std::vector<std::uint8_t>>(fail("missing"));
      auto counter = number(2);
      if (!receiver || receiver->size() != 4 || !counter || *counter > 255)
        return "wake needs the receiver's 8 hex digits and a counter from 0 to 255, or off";
      DirectedWake directed;
      std::copy(receiver->begin(), receiver->end(), directed.receiver.begin());
      directed.counter = static_cast<std::uint8_t>(*counter);
      // Not a one-shot: the token stays in the scan response until "wake off" or another wake. It
      // does not show while a plain name is set.
      wake = directed;
      return std::nullopt;
    }
    if (verb == "pairing") {
      // Accepted without a receiver, so the peer's behaviour can be chosen before one connects.
      // Whatever lands in the output is discarded.
      BlePairingPeer::Output ignored;
      return pairing.command(words, ignored);
    }
    // Everything above only changes settings; everything below acts on the link. Without a
    // receiver, even an unknown verb below this point gets this answer.
    if (!socket)
      return "no receiver is connected";
    if (verb == "secure") {
      BlePairingPeer::Output output;
      if (auto problem = pairing.command(words, output))
        return problem;
      emit(output);
      return std::nullopt;
    }
    if (verb == "busy") {
      auto count = number(1);
      if (!count)
        return "busy needs a count";
      // The count is passed on to the receiver's end and not kept, so writes that do arrive here
      // are answered as usual.
      send(Writer(MessageType::refuse_writes).u32(*count).u32(platform::radio_busy_code).frame());
      return std::nullopt;
    }
    if (verb == "notify" || verb == "notify-oversized") {
      auto target = words.size() > 1 ? notify_target(words[1]) : std::nullopt;
      if (!target)
        return "notify needs event or control";
      // "notify-oversized" sends this filler, 88 bytes over the limit; "notify" replaces it with
      // the decoded bytes.
      std::vector<std::uint8_t> value(platform::ble_sim::max_notification_length + 88, 0x02);
      if (verb == "notify") {
        auto decoded = hex_decode(words.size() > 2 ? words[2] : std::string_view{});
        if (!decoded)
          return "notify needs hex bytes";
        value = std::move(*decoded);
      }
      send(Writer(MessageType::notification).u32(*target).rest(value).frame());
      return std::nullopt;
    }
    if (verb == "notify-unknown") {
      // 999 lies outside the handles 1 to 6 of the tree.
      send(Writer(MessageType::notification).u32(999).u8(1).frame());
      return std::nullopt;
    }
    if (verb == "reply-unknown") {
      send(Writer(MessageType::reply).u32(0xFFFF'FFFF).u32(0).u8(0).u8(0).u8(0).frame());
      return std::nullopt;
    }
    if (verb == "frame-oversized") {
      // Only a length prefix, with no body after it. It bypasses Writer because the announced
      // length must not match what is sent.
      send({0x00, 0x00, 0x10, 0x00});
      return std::nullopt;
    }
    if (verb == "frame-garbage") {
      send(Writer(static_cast<MessageType>(0x7F)).u8(0).frame());
      return std::nullopt;
    }
    if (verb == "frame-truncated") {
      // A notification whose body stops before its characteristic handle.
      send(Writer(MessageType::notification).u8(3).frame());
      return std::nullopt;
    }
    if (verb == "disconnect") {
      // Only announces the loss: the socket stays open and requests are still served, unlike with
      // "drop".
      send(Writer(MessageType::connection_status).u32(device_handle).u8(0).frame());
      return std::nullopt;
    }
    if (verb == "watcher-stop") {
      send(Writer(MessageType::watcher_stopped).u32(platform::radio_unavailable_code).frame());
      return std::nullopt;
    }
    if (verb == "drop") {
      drop_connection("on command");
      return std::nullopt;
    }
    return "unknown command " + std::string(verb);
  }
};

// State must be owned by a shared_ptr from the start, since start_advertising and send call
// shared_from_this.
BlePeripheral::BlePeripheral(asio::any_io_executor executor, BlePeripheralConfig config, Report report)
    : state_(std::make_shared<State>(executor, std::move(config), std::move(report))) {}

// Dropping a live link reports a line, so whatever the report callback uses must still exist at
// this point.
BlePeripheral::~BlePeripheral() { stop(); }

Result<void> BlePeripheral::listen(const std::filesystem::path& path) {
  std::error_code error;
  // A socket file left at the path would make bind fail. The error of this removal does not count:
  // open() sets the variable afresh, and each later step runs only if the one before it succeeded.
  std::filesystem::remove(path, error);
  asio::local::stream_protocol::endpoint endpoint(path.string());
  state_->acceptor.open(endpoint.protocol(), error);
  if (!error)
    state_->acceptor.bind(endpoint, error);
  if (!error)
    state_->acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error)
    return fail("could not listen at {}: {}", path.string(), error.message());
  // Stored only after success, so stop() does not delete a file at a path where listening failed.
  state_->path = path;
  asio::co_spawn(state_->executor, State::accept_loop(state_), asio::detached);
  return {};
}

// Lines caused by the command come before its verdict: "drop" reports "closed on command" and then
// "ok drop".
void BlePeripheral::command(std::string_view line) {
  if (auto problem = state_->run(line))
    state_->report("error " + *problem);
  else
    state_->report("ok " + std::string(line));
}

// May be called again, as the destructor does after an explicit stop. The flag is set first so
// that the coroutines, when the closed acceptor and cancelled timer resume them, already see it.
// Nothing clears it, so a stopped peripheral cannot be put to use again.
void BlePeripheral::stop() {
  if (state_->stopped)
    return;
  state_->stopped = true;
  std::error_code ignored;
  state_->acceptor.close(ignored);
  state_->advertising_timer.cancel();
  state_->drop_connection("at stop");
  if (!state_->path.empty())
    std::filesystem::remove(state_->path, ignored);
}

} // namespace tessaline::ipad_sim
