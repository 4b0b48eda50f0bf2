// The floor of the receiver's input path as a program: it takes the cable stream from the multiplexer service the
// way the receiver does, answers the iPad's Hello, and then only reads frames (header, then payload) with blocking
// reads, writing one line per pen record to its log, as the receiver's desktop writes one per injection. bench/stream
// runs it beside the receiver, so the receiver's cost is measured against the cost of merely reading the socket.
//
//   floor-receiver --usbmux HOST:PORT --log FILE
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include "bench/support/socket_reads.hpp"
#include "transport/protocol/control_kind.hpp"
#include "transport/protocol/pen_event.hpp"
#include "transport/usb/peertalk_frame.hpp"
#include "transport/usb/service_address.hpp"
#include "transport/usb/usbmux_client.hpp"

#include "support/coroutine_frames.hpp"

namespace {

using namespace tessaline;

using tessaline::bench::read_exactly;

bool write_all(int fd, const std::uint8_t* bytes, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const auto sent = ::write(fd, bytes + done, size - done);
    if (sent <= 0)
      return false;
    done += static_cast<std::size_t>(sent);
  }
  return true;
}

// The tunnel to the first iPad the service lists.
std::optional<asio::ip::tcp::socket> open_tunnel(asio::io_context& runtime, std::string_view service_text) {
  auto service = usb::parse_service_address(service_text);
  if (!service)
    return std::nullopt;
  auto work = [&]() -> asio::awaitable<std::optional<asio::ip::tcp::socket>> {
    for (int attempt = 0; attempt < 100; ++attempt) {
      auto devices = co_await usb::list_usb_devices(*service);
      if (devices && !devices->empty()) {
        auto tunnel = co_await usb::connect_usb_tunnel(*service, devices->front().device_id);
        if (tunnel)
          co_return std::move(*tunnel);
      }
      asio::steady_timer pause(runtime, std::chrono::milliseconds(100));
      co_await pause.async_wait(asio::use_awaitable);
    }
    co_return std::nullopt;
  };
  auto future = asio::co_spawn(runtime, work(), asio::use_future);
  runtime.run();
  return future.get();
}

} // namespace

int main(int argc, char** argv) {
  std::string service;
  std::string log_path;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--usbmux")
      service = argv[i + 1];
    else if (flag == "--log")
      log_path = argv[i + 1];
  }
  if (service.empty() || log_path.empty()) {
    std::fprintf(stderr, "usage: floor-receiver --usbmux HOST:PORT --log FILE\n");
    return 2;
  }
  FILE* log = std::fopen(log_path.c_str(), "a");
  if (log == nullptr) {
    std::fprintf(stderr, "floor-receiver: cannot open %s\n", log_path.c_str());
    return 1;
  }
  asio::io_context runtime;
  auto tunnel = open_tunnel(runtime, service);
  if (!tunnel) {
    std::fprintf(stderr, "floor-receiver: no iPad through %s\n", service.c_str());
    return 1;
  }
  // Asio left the socket non-blocking; the floor waits in the read itself.
  tunnel->native_non_blocking(false);
  const int socket = tunnel->native_handle();
  const int log_fd = ::fileno(log);

  std::array<std::uint8_t, usb::peertalk_header_size> head{};
  std::vector<std::uint8_t> payload(usb::peertalk_max_payload);
  bool answered_hello = false;
  std::array<char, 64> line{};
  while (read_exactly(socket, head.data(), head.size())) {
    const auto header = usb::decode_peertalk_header(head);
    if (header.payload_size > payload.size() || !read_exactly(socket, payload.data(), header.payload_size))
      break;
    const auto kind = static_cast<protocol::ControlKind>(header.type);
    if (kind == protocol::ControlKind::Hello && !answered_hello) {
      // The answer is the iPad's own Hello written back, as the receiver sends it.
      answered_hello =
          write_all(socket, head.data(), head.size()) && write_all(socket, payload.data(), header.payload_size);
      continue;
    }
    if (kind != protocol::ControlKind::Events)
      continue;
    for (std::size_t offset = 0; offset + protocol::pen_event_size <= header.payload_size;
         offset += protocol::pen_event_size) {
      const int length = std::snprintf(line.data(), line.size(), "{\"kind\":\"pen\",\"record\":%zu}\n",
                                       offset / protocol::pen_event_size);
      if (!write_all(log_fd, reinterpret_cast<const std::uint8_t*>(line.data()), static_cast<std::size_t>(length)))
        return 1;
    }
  }
  std::fclose(log);
  return 0;
}
