#pragma once

// The receiver's side of a cable stream, built from the project's own framing code, for driving the
// simulated iPad in tests.
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/ipad-sim/sim_recorder.hpp"
#include "tools/ipad-sim/usb_sim_server.hpp"
#include "transport/usb/peertalk_frame.hpp"

namespace tessaline::ipad_sim::testing {

using namespace std::chrono_literals;

template <typename T>
asio::awaitable<void> store_result(asio::awaitable<T> work, std::optional<T>& out, asio::io_context& io) {
  out.emplace(co_await std::move(work));
  io.stop();
}

// Runs `work` on `io` until it finishes; whatever else runs on `io` (the simulator) runs beside it. The guard
// only keeps a broken test from hanging.
template <typename T>
T run_until_done(asio::io_context& io, asio::awaitable<T> work, std::chrono::milliseconds guard = 20s) {
  std::optional<T> result;
  asio::co_spawn(io, store_result(std::move(work), result, io), asio::detached);
  io.restart();
  io.run_for(guard);
  if (!result)
    throw std::runtime_error("coroutine did not finish");
  return std::move(*result);
}

// Runs handlers of `io` one by one until `ready` holds. The guard bounds each wait for the next handler, and the
// count of handlers a simulator that keeps busy without getting there; both only keep a broken test from hanging.
inline void run_until(asio::io_context& io, const std::function<bool()>& ready, std::chrono::milliseconds guard = 20s) {
  io.restart();
  for (int handlers = 0; !ready(); ++handlers) {
    if (handlers == 1'000'000 || io.run_one_for(guard) == 0)
      throw std::runtime_error("condition not reached");
  }
}

// The simulated iPad in this process, listening on a loopback port, with its record in memory.
struct SimUnderTest {
  explicit SimUnderTest(SimConfig config) {
    server = std::make_unique<UsbIpadSimServer>(io.get_executor(), std::move(config), recorder);
    auto bound = server->listen(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    if (!bound)
      throw std::runtime_error(bound.error().message);
    address = *bound;
  }
  ~SimUnderTest() { server->stop(); }

  // The entries with this key set to this value.
  std::vector<nlohmann::ordered_json> entries_with(const std::string& key, const std::string& value) const {
    std::vector<nlohmann::ordered_json> found;
    for (auto& entry : recorder->entries())
      if (entry.contains(key) && entry.at(key) == value)
        found.push_back(entry);
    return found;
  }
  bool has_event(const std::string& name) const { return !entries_with("event", name).empty(); }

  asio::io_context io;
  std::shared_ptr<SimRecorder> recorder = std::make_shared<SimRecorder>();
  std::unique_ptr<UsbIpadSimServer> server;
  asio::ip::tcp::endpoint address;
};

// The receiver's end of one stream to the simulated iPad.
class TestReceiver {
public:
  TestReceiver(asio::io_context& io, const asio::ip::tcp::endpoint& sim) : io_(io), socket_(io) {
    socket_.connect(sim);
  }

  // The next frame, or nullopt when the simulator closed the stream cleanly between frames.
  std::optional<usb::PeertalkFrame> read() {
    auto frame = run_until_done(io_, usb::read_peertalk_frame(socket_));
    if (!frame)
      throw std::runtime_error("read failed: " + frame.error().display());
    return std::move(*frame);
  }

  // The next frame, which must be there.
  usb::PeertalkFrame next() {
    auto frame = read();
    if (!frame)
      throw std::runtime_error("the simulator closed the stream");
    return std::move(*frame);
  }

  void send(protocol::ControlKind kind, std::vector<std::uint8_t> payload) {
    auto sent = run_until_done(io_, usb::send_peertalk_frame(socket_, kind, payload));
    if (!sent)
      throw std::runtime_error("send failed: " + sent.error().display());
  }

  asio::ip::tcp::socket& socket() { return socket_; }

private:
  asio::io_context& io_;
  asio::ip::tcp::socket socket_;
};

} // namespace tessaline::ipad_sim::testing
