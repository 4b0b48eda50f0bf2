// ipad-sim: the iPad app as the receiver's end-to-end tests meet it. See README.md beside this file.
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <functional>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tools/ipad-sim/ble_peripheral.hpp"
#include "tools/ipad-sim/command_line.hpp"
#include "tools/ipad-sim/usb_sim_server.hpp"
#include "tools/ipad-sim/wifi_ipad_server.hpp"
#include "tools/usbmux-sim/usbmux_sim_server.hpp"
#include "transport/usb/usbmux_client.hpp"

namespace {

// Hands every stdin line to `command` on the I/O context; at the end of stdin runs `at_end` there. The simulator
// thus never outlives the test that started it.
std::thread forward_stdin(asio::io_context& io, std::function<void(std::string)> command,
                          std::function<void()> at_end) {
  return std::thread([&io, command = std::move(command), at_end = std::move(at_end)] {
    std::string line;
    while (std::getline(std::cin, line))
      asio::post(io, [command, line] { command(line); });
    asio::post(io, at_end);
  });
}

// The radio mode: every stdin line is a command to the peripheral (see README.md); every line it
// reports goes to stdout at once, so a test can wait for it.
int run_ble(const tessaline::ipad_sim::SimOptions& options) {
  using namespace tessaline;
  const std::string path = options.listen.substr(std::string_view("unix:").size());
  asio::io_context io;
  auto guard = asio::make_work_guard(io);
  ipad_sim::BlePeripheralConfig config;
  config.peer_id = options.config.identity.device_id;
  config.model = options.config.identity.model;
  ipad_sim::BlePeripheral peripheral(io.get_executor(), std::move(config),
                                     [](std::string line) { std::cout << line << std::endl; });
  if (auto bound = peripheral.listen(path); !bound) {
    std::cerr << "ipad-sim: " << bound.error().message << "\n";
    return 1;
  }
  std::cout << "listening unix:" << path << std::endl;
  std::thread control = forward_stdin(
      io, [&peripheral](const std::string& line) { peripheral.command(line); },
      [&] {
        peripheral.stop();
        guard.reset();
      });
  io.run();
  control.join();
  return 0;
}

// The Wi-Fi mode: the iPad's UDP port. Every stdin line is a command (see README.md); every line it reports goes to
// stdout at once, so a test can wait for it.
int run_wifi(tessaline::ipad_sim::SimOptions& options) {
  using namespace tessaline;
  auto address = usbmux_sim::parse_endpoint(options.listen);
  if (!address) {
    std::cerr << "ipad-sim: " << address.error().message << "\n";
    return 2;
  }
  asio::io_context io;
  auto guard = asio::make_work_guard(io);
  ipad_sim::WifiIpadServer server(io.get_executor(), std::move(options.wifi),
                                  [](std::string line) { std::cout << line << std::endl; });
  auto bound = server.bind(asio::ip::udp::endpoint(address->address(), address->port()));
  if (!bound) {
    std::cerr << "ipad-sim: " << bound.error().message << "\n";
    return 1;
  }
  const auto& host = bound->address();
  std::cout << "listening " << (host.is_v6() ? "[" + host.to_string() + "]" : host.to_string()) << ":" << bound->port()
            << std::endl;
  std::thread control = forward_stdin(
      io, [&server](const std::string& line) { server.command(line); },
      [&] {
        server.stop();
        guard.reset();
        io.stop(); // script steps may still wait on their timers
      });
  io.run();
  control.join();
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  using namespace tessaline;
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  auto options = ipad_sim::parse_command_line(arguments);
  if (!options) {
    std::cerr << "ipad-sim: " << options.error().message << "\n" << ipad_sim::usage_text;
    return 2;
  }
  if (options->mode == ipad_sim::SimMode::Ble)
    return run_ble(*options);
  if (options->mode == ipad_sim::SimMode::Wifi)
    return run_wifi(*options);
  auto address = usbmux_sim::parse_endpoint(options->listen);
  if (!address) {
    std::cerr << "ipad-sim: " << address.error().message << "\n";
    return 2;
  }
  auto recorder = std::make_shared<ipad_sim::SimRecorder>();
  if (options->record) {
    auto opened = ipad_sim::SimRecorder::to_file(*options->record);
    if (!opened) {
      std::cerr << "ipad-sim: " << opened.error().message << "\n";
      return 1;
    }
    recorder = std::move(*opened);
  }

  asio::io_context io;
  auto guard = asio::make_work_guard(io);
  auto lines = std::make_shared<ipad_sim::ControlLines>();
  options->config.control_lines = lines;
  ipad_sim::UsbIpadSimServer server(io.get_executor(), std::move(options->config), recorder);
  auto bound = server.listen(*address);
  if (!bound) {
    std::cerr << "ipad-sim: " << bound.error().message << "\n";
    return 1;
  }
  std::cout << "listening " << usb::format_service_address(*bound) << std::endl;

  // Every stdin line is one for the script's awaitLine steps; the end of stdin stops the simulator, so it never
  // outlives the test that started it.
  std::thread control = forward_stdin(
      io, [lines](const std::string& line) { lines->push(line); },
      [&] {
        server.stop();
        guard.reset();
      });
  io.run();
  control.join();
  return 0;
}
