#pragma once

// A loopback UDP relay between one client and one server that loses, duplicates and reorders datagrams by a seeded
// generator, so that tests see the same faults on every run.

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <asio/use_awaitable.hpp>

namespace tessaline::test {

struct ProxyFaults {
  double loss = 0.0;        // each datagram is dropped with this probability
  double duplication = 0.0; // each forwarded datagram is sent twice with this probability
  double reordering = 0.0;  // each forwarded datagram is held back behind the next one with this probability
  std::uint32_t seed = 1;
};

#pragma GCC diagnostic push
#include "support/coroutine_frames.hpp"

class UdpProxy {
public:
  UdpProxy(asio::io_context& io, asio::ip::udp::endpoint server, ProxyFaults faults)
      : faults_(faults), random_(faults.seed), front_(io, {asio::ip::address_v4::loopback(), 0}),
        back_(io, {asio::ip::address_v4::loopback(), 0}) {
    back_.connect(server);
    asio::co_spawn(io, relay(front_, true), asio::detached);
    asio::co_spawn(io, relay(back_, false), asio::detached);
  }

  // Later datagrams meet these faults; the generator goes on where it was.
  void set_faults(double loss, double duplication, double reordering) {
    faults_.loss = loss;
    faults_.duplication = duplication;
    faults_.reordering = reordering;
  }
  // Where the client sends.
  asio::ip::udp::endpoint endpoint() const { return front_.local_endpoint(); }
  std::size_t dropped() const { return dropped_; }
  std::size_t duplicated() const { return duplicated_; }
  std::size_t reordered() const { return reordered_; }

private:
  using Datagram = std::vector<std::uint8_t>;

  asio::awaitable<void> relay(asio::ip::udp::socket& from, bool to_server) {
    std::array<std::uint8_t, 65536> buffer{};
    std::optional<Datagram> held;
    for (;;) {
      asio::ip::udp::endpoint sender;
      auto [error, size] = co_await from.async_receive_from(asio::buffer(buffer), sender,
                                                            asio::experimental::as_tuple(asio::use_awaitable));
      if (error == asio::error::operation_aborted)
        co_return;
      if (error)
        continue;
      if (to_server)
        client_ = sender;
      if (chance(faults_.loss)) {
        ++dropped_;
        continue;
      }
      Datagram datagram(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size));
      if (!held && chance(faults_.reordering)) {
        ++reordered_;
        held = std::move(datagram);
        continue;
      }
      forward(datagram, to_server);
      if (chance(faults_.duplication)) {
        ++duplicated_;
        forward(datagram, to_server);
      }
      if (held) {
        forward(*held, to_server);
        held.reset();
      }
    }
  }

  void forward(const Datagram& datagram, bool to_server) {
    std::error_code ignored;
    if (to_server)
      back_.send(asio::buffer(datagram), 0, ignored);
    else if (client_)
      front_.send_to(asio::buffer(datagram), *client_, 0, ignored);
  }

  bool chance(double probability) { return std::uniform_real_distribution<double>(0.0, 1.0)(random_) < probability; }

  ProxyFaults faults_;
  std::mt19937 random_;
  asio::ip::udp::socket front_;
  asio::ip::udp::socket back_;
  std::optional<asio::ip::udp::endpoint> client_;
  std::size_t dropped_ = 0, duplicated_ = 0, reordered_ = 0;
};

#pragma GCC diagnostic pop

} // namespace tessaline::test
