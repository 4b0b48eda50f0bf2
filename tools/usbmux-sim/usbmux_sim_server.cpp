/*
 * Imitates a USB multiplexer service over TCP, with devices that exist only as entries set by
 * control lines. accept_loop starts one serve() coroutine for each client, which answers
 * property-list requests until a Connect succeeds; from then on the connection is a raw tunnel,
 * and splice() copies bytes between the client and the device's configured peer. The coroutines
 * own the sockets, while the server keeps weak pointers to them so that stop() and unplug() can
 * close them from outside. Nothing is locked, so control lines must be handled on the thread that
 * runs the executor.
 */
#include "tools/usbmux-sim/usbmux_sim_server.hpp"

#include "support/tcp_listen.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <iostream>

#include "transport/usb/usbmux_client.hpp"
#include "transport/usb/usbmux_messages.hpp"
#include "transport/usb/usbmux_packet.hpp"

namespace tessaline::usbmux_sim {
namespace {

using asio::ip::tcp;
constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

// Accepts a number only if it fills the whole text. Empty text, a sign, "12x" and 4294967296,
// which is one too large, all give nullopt.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

// The words are views into the line and last only as long as its text does. Runs of blanks count
// as one, and '\r' is a blank so that lines ending in CRLF work: "plug 7  A\r" gives three words.
std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t' || line[pos] == '\r'))
      ++pos;
    const std::size_t start = pos;
    while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t' && line[pos] != '\r')
      ++pos;
    if (pos > start)
      words.push_back(line.substr(start, pos - start));
  }
  return words;
}

void close_quietly(tcp::socket& socket) {
  std::error_code ignored;
  socket.close(ignored);
}

// A root that is not a dictionary gives null, so callers need no separate test for a malformed
// request.
const usb::PlistValue* entry_of(const usb::PlistValue& root, std::string_view key) {
  const usb::PlistDict* dict = root.as_dict();
  return dict == nullptr ? nullptr : usb::find_entry(*dict, key);
}

} // namespace

// Both ends of one connected client. The running splice() owns it; tunnels_ refers to it weakly,
// so a finished tunnel disappears from the count by itself.
struct UsbMuxSimServer::Tunnel {
  tcp::socket client;
  tcp::socket peer;
};

Result<tcp::endpoint> parse_endpoint(std::string_view text) {
  // The last colon separates the port, because an IPv6 host has colons of its own: "[::1]:9000"
  // gives host ::1 and port 9000. The host must be a numeric address, as no name is looked up.
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos)
    return fail("invalid address: {}", text);
  std::string_view host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  const auto port = parse_u32(text.substr(colon + 1));
  std::error_code error;
  const auto address = asio::ip::make_address(std::string(host), error);
  // parse_u32 lets through values up to 4294967295, so the range is tested before the cast, which
  // would turn 65536 into port 0.
  if (error || !port || *port > 65535)
    return fail("invalid address: {}", text);
  return tcp::endpoint(address, static_cast<std::uint16_t>(*port));
}

// Each device is described as an Attached message, with its id both in the entry and in its
// properties. Without devices the reply still has a DeviceList, an empty one.
usb::PlistValue list_devices_reply(const std::vector<SimDevice>& devices) {
  usb::PlistArray list;
  for (const auto& device : devices) {
    usb::PlistDict properties;
    properties.push_back({"ConnectionSpeed", usb::plist_integer(480'000'000)});
    properties.push_back({"ConnectionType", usb::plist_string(device.connection_type)});
    properties.push_back({"DeviceID", usb::plist_integer(device.id)});
    properties.push_back({"LocationID", usb::plist_integer(0)});
    properties.push_back({"ProductID", usb::plist_integer(0x12AB)});
    properties.push_back({"SerialNumber", usb::plist_string(device.serial)});
    properties.push_back({"USBSerialNumber", usb::plist_string(device.serial)});
    usb::PlistDict entry;
    entry.push_back({"DeviceID", usb::plist_integer(device.id)});
    entry.push_back({"MessageType", usb::plist_string("Attached")});
    entry.push_back({"Properties", usb::plist_dict(std::move(properties))});
    list.push_back(usb::plist_dict(std::move(entry)));
  }
  usb::PlistDict root;
  root.push_back({"DeviceList", usb::plist_array(std::move(list))});
  return usb::plist_dict(std::move(root));
}

usb::PlistValue result_reply(std::uint32_t number) {
  usb::PlistDict root;
  root.push_back({"MessageType", usb::plist_string("Result")});
  root.push_back({"Number", usb::plist_integer(number)});
  return usb::plist_dict(std::move(root));
}

UsbMuxSimServer::UsbMuxSimServer(asio::any_io_executor executor, ReplyFormat format)
    : executor_(std::move(executor)), format_(format), acceptor_(executor_) {}

// stop() may already have run; a second call finds empty lists and ignores the errors of closing
// again.
UsbMuxSimServer::~UsbMuxSimServer() { stop(); }

Result<tcp::endpoint> UsbMuxSimServer::listen(tcp::endpoint address) {
  std::error_code error = open_listener(acceptor_, address);
  if (error) {
    return fail("could not listen on {}: {}", usb::format_service_address(address), error.message());
  }
  const auto bound = acceptor_.local_endpoint(error);
  if (error)
    return fail("could not read the listening address: {}", error.message());
  // Started only once the acceptor listens, and detached: the coroutine uses this object, so it
  // must end before the server goes away.
  asio::co_spawn(executor_, accept_loop(), asio::detached);
  return bound;
}

// Closing a socket makes its pending operations fail, which ends the coroutine waiting on it.
// Tunnels need their own pass, because serve() has moved the client's socket into the Tunnel and
// the entry in clients_ then refers to an emptied one.
void UsbMuxSimServer::stop() {
  std::error_code ignored;
  acceptor_.close(ignored);
  for (auto& weak : clients_) {
    if (auto client = weak.lock())
      close_quietly(*client);
  }
  clients_.clear();
  for (auto& [id, list] : tunnels_) {
    for (auto& weak : list) {
      if (auto tunnel = weak.lock()) {
        close_quietly(tunnel->client);
        close_quietly(tunnel->peer);
      }
    }
  }
  tunnels_.clear();
}

// Ids stay unique: a known id has its entry overwritten in place, which keeps its position in the
// list and leaves its open tunnels running.
void UsbMuxSimServer::plug(SimDevice device) {
  auto same = std::find_if(devices_.begin(), devices_.end(), [&](const SimDevice& d) { return d.id == device.id; });
  if (same != devices_.end()) {
    *same = std::move(device);
  } else {
    devices_.push_back(std::move(device));
  }
}

// Also closes the device's tunnels, as pulling a cable would. The result tells whether the id was
// listed, found by comparing the list's size before and after.
bool UsbMuxSimServer::unplug(std::uint32_t id) {
  const auto before = devices_.size();
  std::erase_if(devices_, [&](const SimDevice& d) { return d.id == id; });
  if (auto found = tunnels_.find(id); found != tunnels_.end()) {
    for (auto& weak : found->second) {
      if (auto tunnel = weak.lock()) {
        close_quietly(tunnel->client);
        close_quietly(tunnel->peer);
      }
    }
    tunnels_.erase(found);
  }
  return devices_.size() != before;
}

std::vector<SimDevice> UsbMuxSimServer::devices() const { return devices_; }

std::size_t UsbMuxSimServer::open_tunnels(std::uint32_t id) const {
  const auto found = tunnels_.find(id);
  if (found == tunnels_.end())
    return 0;
  // An entry counts while its splice() still holds the Tunnel, so one closed in a single direction
  // is still open here. Ended ones stay in the list but are expired.
  return static_cast<std::size_t>(
      std::count_if(found->second.begin(), found->second.end(), [](const auto& weak) { return !weak.expired(); }));
}

// Gives one answer line for each command line; those that fail begin with "error". Arguments are
// checked before anything changes.
std::string UsbMuxSimServer::handle_control_line(std::string_view line) {
  const auto words = split_words(line);
  if (words.empty())
    return "error empty command";
  const std::string_view command = words[0];
  if (command == "plug") {
    if (words.size() < 3)
      return "error usage: plug <id> <serial> [type=<ConnectionType>] [peer=<host>:<port>]";
    const auto id = parse_u32(words[1]);
    if (!id)
      return fmt::format("error invalid device id: {}", words[1]);
    SimDevice device;
    device.id = *id;
    device.serial = std::string(words[2]);
    // Options may come in either order, and the last of a repeated one wins. Both prefixes are
    // five characters long, hence substr(5). A bad option returns before plug() is called, so the
    // device list stays as it was.
    for (std::size_t index = 3; index < words.size(); ++index) {
      const std::string_view option = words[index];
      if (option.starts_with("type=")) {
        device.connection_type = std::string(option.substr(5));
      } else if (option.starts_with("peer=")) {
        auto peer = parse_endpoint(option.substr(5));
        if (!peer)
          return "error " + peer.error().message;
        device.peer = *peer;
      } else {
        return fmt::format("error unknown option: {}", option);
      }
    }
    plug(std::move(device));
    return "ok";
  }
  if (command == "unplug") {
    if (words.size() != 2)
      return "error usage: unplug <id>";
    const auto id = parse_u32(words[1]);
    if (!id)
      return fmt::format("error invalid device id: {}", words[1]);
    if (!unplug(*id))
      return fmt::format("error no device {}", *id);
    return "ok";
  }
  if (command == "devices") {
    // The ids follow in list order, as in "devices 3 7"; with none plugged in the answer is the
    // bare word.
    std::string answer = "devices";
    for (const auto& device : devices_)
      answer += fmt::format(" {}", device.id);
    return answer;
  }
  if (command == "tunnels") {
    if (words.size() != 2)
      return "error usage: tunnels <id>";
    const auto id = parse_u32(words[1]);
    if (!id)
      return fmt::format("error invalid device id: {}", words[1]);
    return fmt::format("tunnels {}", open_tunnels(*id));
  }
  return fmt::format("error unknown command: {}", command);
}

asio::awaitable<void> UsbMuxSimServer::accept_loop() {
  for (;;) {
    auto [error, socket] = co_await acceptor_.async_accept(use_tuple);
    if (error) {
      // A closed acceptor means stop() was called and ends the loop; after any other error the
      // next connection is awaited.
      if (!acceptor_.is_open())
        co_return;
      continue;
    }
    auto client = std::make_shared<tcp::socket>(std::move(socket));
    // Drops the entries of finished clients at each new connection, so the list does not grow with
    // every client ever served.
    std::erase_if(clients_, [](const auto& weak) { return weak.expired(); });
    clients_.push_back(client);
    asio::co_spawn(executor_, serve(std::move(client)), asio::detached);
  }
}

// Sends one reply with the request's tag, by which the client can match the two. False means that
// the body could not be encoded or the write failed, and serve() then gives up the connection.
asio::awaitable<bool> UsbMuxSimServer::reply(tcp::socket& client, std::uint32_t tag, const usb::PlistValue& body) {
  std::vector<std::uint8_t> packet;
  if (format_ == ReplyFormat::Binary) {
    auto bytes = usb::write_binary_property_list(body);
    if (!bytes)
      co_return false;
    packet = usb::encode_usbmux_packet(tag, std::span<const std::uint8_t>(*bytes));
  } else {
    auto xml = usb::write_xml_property_list(body);
    if (!xml)
      co_return false;
    packet = usb::encode_usbmux_packet(tag, std::string_view(*xml));
  }
  auto [error, written] = co_await asio::async_write(client, asio::buffer(packet), use_tuple);
  co_return !error;
}

// Holds the client for as long as it is served; returning releases it, which closes the socket.
// Requests are handled one at a time, each answered before the next is read.
asio::awaitable<void> UsbMuxSimServer::serve(std::shared_ptr<tcp::socket> client) {
  for (;;) {
    auto packet = co_await usb::read_usbmux_packet(*client);
    if (!packet)
      co_return;
    const usb::PlistValue& root = packet->body.root;
    const usb::PlistValue* type_value = entry_of(root, "MessageType");
    const std::string* type = type_value != nullptr ? type_value->as_string() : nullptr;

    if (type != nullptr && *type == "ListDevices") {
      if (!co_await reply(*client, packet->tag, list_devices_reply(devices_)))
        co_return;
      continue;
    }
    // A request without a readable MessageType is answered like an unknown one, and the connection
    // stays usable for the next request.
    if (type == nullptr || *type != "Connect") {
      if (!co_await reply(*client, packet->tag, result_reply(result_bad_command)))
        co_return;
      continue;
    }

    const usb::PlistValue* id_value = entry_of(root, "DeviceID");
    const usb::PlistValue* port_value = entry_of(root, "PortNumber");
    const std::uint64_t* id = id_value != nullptr ? id_value->as_integer() : nullptr;
    const std::uint64_t* port = port_value != nullptr ? port_value->as_integer() : nullptr;
    // The ids are compared at the request's 64 bits, so a DeviceID above the 32-bit range matches
    // no device instead of wrapping round to one.
    const auto device = std::find_if(devices_.begin(), devices_.end(),
                                     [&](const SimDevice& d) { return id != nullptr && d.id == *id; });
    std::uint32_t number = result_ok;
    // The order decides the answer: a missing field is reported before an unknown device, and only
    // a known device can be refused for its port or for having no peer. It also keeps device from
    // being dereferenced when the search found nothing. PortNumber is compared in the form
    // usbmux_port_number() gives, not with the plain port.
    if (id == nullptr || port == nullptr) {
      number = result_bad_command;
    } else if (device == devices_.end()) {
      number = result_bad_device;
    } else if (*port != usb::usbmux_port_number(usb::ipad_app_port) || !device->peer) {
      number = result_connection_refused;
    }
    if (number != result_ok) {
      if (!co_await reply(*client, packet->tag, result_reply(number)))
        co_return;
      continue;
    }

    // Copied because the iterator must not be used after the wait below: a plug or unplug handled
    // meanwhile can move or remove the entries of devices_.
    const std::uint32_t device_id = device->id;
    tcp::socket peer(executor_);
    auto [connect_error] = co_await peer.async_connect(*device->peer, use_tuple);
    // The device may have been unplugged while the peer was being reached.
    const bool still_plugged =
        std::any_of(devices_.begin(), devices_.end(), [&](const SimDevice& d) { return d.id == device_id; });
    if (connect_error || !still_plugged) {
      std::cerr << "[usbmux-sim] Connect to device " << device_id << " refused\n";
      if (!co_await reply(*client, packet->tag, result_reply(result_connection_refused)))
        co_return;
      continue;
    }
    // The success reply must be written in full before the tunnel starts, since every later byte
    // on this connection belongs to the peer.
    if (!co_await reply(*client, packet->tag, result_reply(result_ok)))
      co_return;
    auto tunnel = std::make_shared<Tunnel>(Tunnel{std::move(*client), std::move(peer)});
    tunnels_[device_id].push_back(tunnel);
    // The connection never returns to requests: its socket now belongs to the tunnel, so the
    // coroutine ends when the copying does.
    co_await splice(std::move(tunnel));
    co_return;
  }
}

asio::awaitable<void> UsbMuxSimServer::splice(std::shared_ptr<Tunnel> tunnel) {
  using namespace asio::experimental::awaitable_operators;
  // Bytes are passed on as they come, as the service passes on each USB packet. With Nagle's algorithm a frame's
  // second piece would wait for the receiver's acknowledgement of the first, which the receiver delays (up to 40 ms
  // on Linux) once it has sent something of its own, a ping say.
  std::error_code ignored;
  tunnel->client.set_option(tcp::no_delay(true), ignored);
  tunnel->peer.set_option(tcp::no_delay(true), ignored);
  // One direction: an end of stream is passed on as a half close; any failure closes both sides.
  auto pump = [](std::shared_ptr<Tunnel> keep, tcp::socket& from, tcp::socket& to) -> asio::awaitable<void> {
    std::vector<std::uint8_t> buffer(16384);
    for (;;) {
      auto [read_error, count] = co_await from.async_read_some(asio::buffer(buffer), use_tuple);
      // Only the sending side of the other socket is shut, so the opposite direction goes on: a
      // client that has finished sending can still receive the rest of its answer.
      if (read_error == asio::error::eof) {
        std::error_code ignored;
        to.shutdown(tcp::socket::shutdown_send, ignored);
        co_return;
      }
      if (read_error)
        break;
      auto [write_error, written] = co_await asio::async_write(to, asio::buffer(buffer.data(), count), use_tuple);
      if (write_error)
        break;
    }
    // Reached only after a failure. Closing both sockets makes the other direction's pending read
    // or write fail too, so that neither is left waiting.
    close_quietly(keep->client);
    close_quietly(keep->peer);
  };
  // Waits for both directions; one that ends by itself does not cancel the other. Each pump holds
  // its own share of the tunnel, which keeps its two socket references valid.
  co_await (pump(tunnel, tunnel->client, tunnel->peer) && pump(tunnel, tunnel->peer, tunnel->client));
}

} // namespace tessaline::usbmux_sim
