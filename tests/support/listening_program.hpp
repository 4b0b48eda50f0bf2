#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <asio/ip/tcp.hpp>

#include "platform/child_process.hpp"

namespace tessaline::testing {

// A built tool (usbmux-sim, ipad-sim) running as its own process, with where it listens: a loopback
// address, or a Unix socket path for the simulated radio (ipad-sim --ble).
struct ListeningProgram {
  platform::ChildProcess process;
  asio::ip::tcp::endpoint address;
  std::string unix_path;
};

// Starts build/bin/<name> with its standard input and output piped and waits for its first line,
// "listening 127.0.0.1:PORT" or "listening unix:PATH". Throws, so a test that can't start its peer
// fails at once with the reason.
inline ListeningProgram start_listening_program(const std::string& name, std::vector<std::string> arguments) {
  using namespace std::chrono_literals;
  platform::ChildProcessOptions options;
  options.argv = {std::string(TESSALINE_BIN_DIR) + "/" + name};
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
  if (!first || !*first || !(*first)->starts_with("listening 127.0.0.1:"))
    throw std::runtime_error(name + " did not report its port");
  const auto port = static_cast<std::uint16_t>(std::stoi((*first)->substr((*first)->rfind(':') + 1)));
  return ListeningProgram{std::move(*process), asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), port), {}};
}

} // namespace tessaline::testing
