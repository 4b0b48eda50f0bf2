// ipad-sim: the iPad app as the receiver's end-to-end tests meet it. See README.md beside this file.
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tools/ipad-sim/ble_peripheral.hpp"
#include "tools/ipad-sim/command_line.hpp"
#include "tools/ipad-sim/usb_sim_server.hpp"
#include "tools/usbmux-sim/usbmux_sim_server.hpp"
#include "transport/usb/usbmux_client.hpp"

namespace {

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
  std::thread control([&] {
    std::string line;
    while (std::getline(std::cin, line))
      asio::post(io, [&peripheral, line] { peripheral.command(line); });
    asio::post(io, [&] {
      peripheral.stop();
      guard.reset();
    });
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
  std::thread control([&] {
    std::string line;
    while (std::getline(std::cin, line))
      asio::post(io, [lines, line] { lines->push(line); });
    asio::post(io, [&] {
      server.stop();
      guard.reset();
    });
  });
  io.run();
  control.join();
  return 0;
}
