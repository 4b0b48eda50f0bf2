#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"
#include "transport/usb/property_list.hpp"

namespace tessaline::usbmux_sim {

// Result numbers the service answers a Connect with.
inline constexpr std::uint32_t result_ok = 0;
inline constexpr std::uint32_t result_bad_command = 1;
inline constexpr std::uint32_t result_bad_device = 2;
inline constexpr std::uint32_t result_connection_refused = 3;

struct SimDevice {
  std::uint32_t id = 0;
  std::string serial;
  std::string connection_type = "USB";
  // Where a Connect to the iPad app's port 2347 on this device is spliced to; none refuses the port.
  std::optional<asio::ip::tcp::endpoint> peer;
};

enum class ReplyFormat { Xml, Binary };

// "127.0.0.1:4000" or "[::1]:4000".
Result<asio::ip::tcp::endpoint> parse_endpoint(std::string_view text);

// The ListDevices and Result replies as the service shapes them.
usb::PlistValue list_devices_reply(const std::vector<SimDevice>& devices);
usb::PlistValue result_reply(std::uint32_t number);

// A multiplexer service on a TCP port: answers ListDevices and Connect as the real one does (other
// requests get result 1), echoes each request's tag, and splices an accepted Connect to the device's peer.
// Every member runs on the executor's thread; destroy it only once the executor no longer runs it.
class UsbMuxSimServer {
public:
  UsbMuxSimServer(asio::any_io_executor executor, ReplyFormat format = ReplyFormat::Xml);
  ~UsbMuxSimServer();
  UsbMuxSimServer(const UsbMuxSimServer&) = delete;
  UsbMuxSimServer& operator=(const UsbMuxSimServer&) = delete;

  // Binds and listens (port 0 picks a free one) and starts accepting; gives the bound address.
  Result<asio::ip::tcp::endpoint> listen(asio::ip::tcp::endpoint address);
  // Closes the listener and every connection.
  void stop();

  // A device with the same id is replaced.
  void plug(SimDevice device);
  // Removes the device and closes its open tunnels, as pulling the cable does. False if it was not there.
  bool unplug(std::uint32_t id);
  std::vector<SimDevice> devices() const;
  std::size_t open_tunnels(std::uint32_t id) const;

  // One line of the control protocol (see tools/usbmux-sim/README.md); gives the answer line.
  std::string handle_control_line(std::string_view line);

private:
  struct Tunnel;
  asio::awaitable<void> accept_loop();
  asio::awaitable<void> serve(std::shared_ptr<asio::ip::tcp::socket> client);
  asio::awaitable<bool> reply(asio::ip::tcp::socket& client, std::uint32_t tag, const usb::PlistValue& body);
  asio::awaitable<void> splice(std::shared_ptr<Tunnel> tunnel);

  asio::any_io_executor executor_;
  ReplyFormat format_;
  asio::ip::tcp::acceptor acceptor_;
  std::vector<SimDevice> devices_;
  std::map<std::uint32_t, std::vector<std::weak_ptr<Tunnel>>> tunnels_;
  std::vector<std::weak_ptr<asio::ip::tcp::socket>> clients_;
};

} // namespace tessaline::usbmux_sim
