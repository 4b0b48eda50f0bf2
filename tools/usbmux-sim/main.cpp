// usbmux-sim: a multiplexer service for tests. See README.md beside this file.
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <iostream>
#include <string>
#include <string_view>
#include <thread>

#include "tools/usbmux-sim/usbmux_sim_server.hpp"
#include "transport/usb/usbmux_client.hpp"

namespace {

// Returns the exit status for a bad command line, so main can write "return usage()".
int usage() {
  std::cerr << "usage: usbmux-sim [--listen HOST:PORT] [--reply-format xml|binary]\n"
               "  control lines on stdin: plug <id> <serial> [type=<ConnectionType>] [peer=<host>:<port>],\n"
               "  unplug <id>, devices, tunnels <id>; the end of stdin stops the service\n";
  return 2;
}

} // namespace

int main(int argc, char** argv) {
  using namespace tessaline;
  std::string listen_text = "127.0.0.1:0";
  usbmux_sim::ReplyFormat format = usbmux_sim::ReplyFormat::Xml;
  for (int index = 1; index < argc; ++index) {
    const std::string_view argument = argv[index];
    // An option given last, without its value, fails the index test and ends in usage().
    if (argument == "--listen" && index + 1 < argc) {
      listen_text = argv[++index];
    } else if (argument == "--reply-format" && index + 1 < argc) {
      const std::string_view value = argv[++index];
      if (value == "xml") {
        format = usbmux_sim::ReplyFormat::Xml;
      } else if (value == "binary") {
        format = usbmux_sim::ReplyFormat::Binary;
      } else {
        return usage();
      }
    } else {
      return usage();
    }
  }
  auto address = usbmux_sim::parse_endpoint(listen_text);
  if (!address) {
    std::cerr << "usbmux-sim: " << address.error().message << "\n";
    return 2;
  }

  asio::io_context io;
  // Keeps io.run() from returning while the service has nothing pending; it is released when
  // standard input ends.
  auto guard = asio::make_work_guard(io);
  usbmux_sim::UsbMuxSimServer server(io.get_executor(), format);
  auto bound = server.listen(*address);
  if (!bound) {
    std::cerr << "usbmux-sim: " << bound.error().message << "\n";
    return 1;
  }
  // Printed after listening succeeded, with the real port if 0 was asked for; std::endl flushes it
  // at once for a program reading the output through a pipe.
  std::cout << "listening " << usb::format_service_address(*bound) << std::endl;

  // Standard input is read on a thread of its own; each line is handled on the service's thread, in order.
  std::thread control([&] {
    std::string line;
    while (std::getline(std::cin, line)) {
      // The line is captured by copy, since the reading thread overwrites its own before the
      // handler runs.
      asio::post(io, [&server, line] { std::cout << server.handle_control_line(line) << std::endl; });
    }
    // Posted behind all the command lines, so each of them is answered before the service stops.
    asio::post(io, [&] {
      server.stop();
      guard.reset();
      io.stop();
    });
  });
  io.run();
  // io.run() returns only through the handler that thread posts last, so this join is short;
  // destroying an unjoined thread would terminate the program.
  control.join();
  return 0;
}
