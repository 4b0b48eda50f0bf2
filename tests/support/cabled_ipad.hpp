#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_process.hpp"

namespace tessaline::testing {

// ipad-sim on the cable behind usbmux-sim, plugged in: what a receiver end-to-end test starts before the receiver,
// which it points at `mux_address` with TESSALINE_USBMUXD_ADDRESS.
struct CabledIpad {
  platform::ChildProcess ipad;
  platform::ChildProcess mux;
  std::string mux_address;
};

namespace cabled_ipad_detail {

inline platform::ChildProcess start_simulator(std::vector<std::string> argv) {
  auto process = platform::ChildProcess::start({.argv = std::move(argv),
                                                .environment = {"TESSALINE_NETWORK_INTERFACES=lo"},
                                                .pipe_stdin = true,
                                                .pipe_stdout = true});
  if (!process)
    throw std::runtime_error(process.error().message);
  return std::move(*process);
}

// The address a simulator prints once it listens: "listening 127.0.0.1:PORT".
inline std::string listening_address(platform::ChildProcess& child, const std::string& name) {
  using namespace std::chrono_literals;
  constexpr std::string_view prefix = "listening ";
  auto line = child.read_stdout_line(10s);
  if (!line || !*line || !(*line)->starts_with(prefix))
    throw std::runtime_error(name + " did not report where it listens");
  return (*line)->substr(prefix.size());
}

} // namespace cabled_ipad_detail

// Starts build/bin/ipad-sim with `ipad_arguments` (which include "--usb") and build/bin/usbmux-sim, and plugs the
// iPad in under `serial`. Throws with the reason when either cannot start or the plug is refused, so the test fails
// at once.
inline CabledIpad start_cabled_ipad(std::vector<std::string> ipad_arguments, const std::string& serial) {
  using namespace std::chrono_literals;
  const std::string bin = TESSALINE_BIN_DIR;
  ipad_arguments.insert(ipad_arguments.begin(), bin + "/ipad-sim");
  auto ipad = cabled_ipad_detail::start_simulator(std::move(ipad_arguments));
  const std::string ipad_address = cabled_ipad_detail::listening_address(ipad, "ipad-sim");
  auto mux = cabled_ipad_detail::start_simulator({bin + "/usbmux-sim"});
  std::string mux_address = cabled_ipad_detail::listening_address(mux, "usbmux-sim");
  if (!mux.write_stdin("plug 1 " + serial + " peer=" + ipad_address + "\n"))
    throw std::runtime_error("usbmux-sim took no command");
  const auto answer = mux.read_stdout_line(10s);
  if (!answer || !*answer || **answer != "ok")
    throw std::runtime_error("usbmux-sim refused to plug the iPad in");
  return CabledIpad{std::move(ipad), std::move(mux), std::move(mux_address)};
}

} // namespace tessaline::testing
