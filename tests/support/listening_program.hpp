#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>

#include "platform/child_process.hpp"

namespace tessaline::testing {

// A built tool (usbmux-sim, ipad-sim) running as its own process, with where it listens: an address and port
// (a TCP port for the cable's tools, the UDP port of ipad-sim --wifi), or a Unix socket path for the simulated
// radio (ipad-sim --ble).
struct ListeningProgram {
  platform::ChildProcess process;
  asio::ip::tcp::endpoint address;
  std::string unix_path;
  // The same address and port, for a program that listens on UDP.
  asio::ip::udp::endpoint udp_address() const { return {address.address(), address.port()}; }
};

// Starts build/bin/<name> with its standard input and output piped and waits for its first line,
// "listening ADDRESS:PORT" (an IPv6 address in brackets) or "listening unix:PATH". Throws, so a test that
// can't start its peer fails at once with the reason. A `launcher` runs the program, for example
// {"ip", "netns", "exec", NAME} inside a network namespace of the test's own.
inline ListeningProgram start_listening_program(const std::string& name, std::vector<std::string> arguments,
                                                std::vector<std::string> launcher = {}) {
  using namespace std::chrono_literals;
  platform::ChildProcessOptions options;
  options.argv = std::move(launcher);
  options.argv.push_back(std::string(TESSALINE_BIN_DIR) + "/" + name);
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  options.pipe_stdin = true;
  options.pipe_stdout = true;
  auto process = platform::ChildProcess::start(std::move(options));
  if (!process)
    throw std::runtime_error(process.error().message);
  auto first = process->read_stdout_line(10s);
  if (first && *first && (*first)->starts_with("listening unix:")) {
    std::string path = (*first)->substr(std::string_view("listening unix:").size());
    return ListeningProgram{std::move(*process), asio::ip::tcp::endpoint{}, std::move(path)};
  }
  constexpr std::string_view prefix = "listening ";
  if (!first || !*first || !(*first)->starts_with(prefix) || (*first)->rfind(':') == std::string::npos)
    throw std::runtime_error(name + " did not report its port");
  const std::string& line = **first;
  const std::size_t colon = line.rfind(':');
  std::string host = line.substr(prefix.size(), colon - prefix.size());
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  std::error_code error;
  const auto address = asio::ip::make_address(host, error);
  if (error)
    throw std::runtime_error(name + " reported an address that is none: " + line);
  const auto port = static_cast<std::uint16_t>(std::stoi(line.substr(colon + 1)));
  return ListeningProgram{std::move(*process), asio::ip::tcp::endpoint(address, port), {}};
}

} // namespace tessaline::testing
