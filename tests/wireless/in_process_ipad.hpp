#pragma once

// The iPad's side of the Wi-Fi link on a loopback socket in the test's own runtime, built on the document's
// handshake double, so that connect, pairing and link run against real datagrams in virtual time.

#include <optional>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "tests/wireless/handshake_test_support.hpp"
#include "tests/wireless/virtual_link_time.hpp"
#include "wireless/datagram_session.hpp"
#include "wireless/discovery/discovered_service.hpp"
#include "wireless/udp_socket.hpp"

namespace tessaline::wireless::test {

enum class IpadBehaviour {
  Silent,         // reads everything, answers nothing
  BadSignature,   // answers the ClientHello with a ServerHello whose signature does not hold
  CancelOnReveal, // answers the NonceReveal with its Cancel
  NeverFinishes,  // answers the ClientHello, never the ClientFinish
  Serve,          // pairs (ServerFinish for each ClientFinish) and then serves the link
};

// One datagram as the iPad saw it: when, and its handshake type (0 for link datagrams).
struct Seen {
  std::chrono::milliseconds at;
  std::uint8_t type;
};

#pragma GCC diagnostic push
#include "support/coroutine_frames.hpp"

class InProcessIpad {
public:
  InProcessIpad(asio::io_context& io, const Clock& clock, IpadBehaviour behaviour,
                std::optional<Array32> secret = std::nullopt, IpadHandshakeDouble::Options options = ipad_options())
      : handshake(7, options), clock_(clock), behaviour_(behaviour), secret_(secret),
        socket_(create_udp_socket(io.get_executor(), {asio::ip::address_v4::loopback(), 0}).value()) {
    asio::co_spawn(io, serve(), asio::detached);
  }

  discovery::ServiceEndpoint endpoint() const {
    return {discovery::SocketAddress::v4(discovery::IpAddress::v4(127, 0, 0, 1), socket_.local_endpoint().port()),
            std::nullopt};
  }

  std::vector<std::chrono::milliseconds> times_of(std::uint8_t type) const {
    std::vector<std::chrono::milliseconds> out;
    for (const auto& seen : seen_)
      if (seen.type == type)
        out.push_back(seen.at);
    return out;
  }

  Handshake handshake;
  std::optional<IpadKeys> keys;
  std::optional<DatagramSession> session;
  // What the link delivered to the iPad, in order.
  std::vector<DeliveredMessage> delivered;
  // While set, link datagrams are read but not answered.
  bool mute_link = false;

  void send(ByteView datagram) {
    std::error_code ignored;
    socket_.send_to(asio::buffer(datagram.data(), datagram.size()), receiver_, 0, ignored);
  }
  void send_link(DatagramKind kind, ByteView payload) {
    send(prepare_datagram(*session, kind, payload, clock_.steady_now()).value());
  }

private:
  asio::awaitable<void> serve() {
    std::array<std::uint8_t, 2048> buffer{};
    for (;;) {
      auto [error, size] = co_await socket_.async_receive_from(asio::buffer(buffer), receiver_,
                                                               asio::experimental::as_tuple(asio::use_awaitable));
      if (error == asio::error::operation_aborted)
        co_return;
      if (error)
        continue;
      handle(ByteView(buffer.data(), size));
    }
  }

  void handle(ByteView datagram) {
    const bool handshake_message =
        datagram.size() >= 5 && datagram[0] == 'T' && datagram[1] == 'S' && datagram[2] == 'W' && datagram[3] == '1';
    const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.steady_now() - Instant{});
    seen_.push_back({at, handshake_message ? datagram[4] : std::uint8_t{0}});
    if (behaviour_ == IpadBehaviour::Silent)
      return;
    if (!handshake_message) {
      if (!session)
        return;
      auto opened = open_datagram(*session, datagram);
      if (!opened)
        return;
      for (auto& message : opened->delivered)
        delivered.push_back(message);
      if (opened->reply && !mute_link)
        send(*opened->reply);
      return;
    }
    switch (datagram[4]) {
    case 1: {
      client_hello_.assign(datagram.begin(), datagram.end());
      server_hello_ = handshake.ipad.server_hello(client_hello_, secret_);
      Bytes answer = server_hello_;
      if (behaviour_ == IpadBehaviour::BadSignature)
        answer[102] ^= 0x01; // the first byte of the signature
      send(answer);
      return;
    }
    case 3:
      if (!keys) {
        auto derived = handshake.ipad.derive(client_hello_, server_hello_, datagram, secret_);
        if (!derived)
          return;
        keys = std::move(*derived);
        session.emplace(keys->server_key, keys->client_key);
      }
      if (behaviour_ == IpadBehaviour::CancelOnReveal)
        send(keys->cancel);
      return;
    case 4:
      if (keys && behaviour_ == IpadBehaviour::Serve && Bytes(datagram.begin(), datagram.end()) == keys->client_finish)
        send(keys->server_finish);
      return;
    default:
      return;
    }
  }

  const Clock& clock_;
  IpadBehaviour behaviour_;
  std::optional<Array32> secret_;
  UdpSocket socket_;
  asio::ip::udp::endpoint receiver_;
  Bytes client_hello_, server_hello_;
  std::vector<Seen> seen_;
};

#pragma GCC diagnostic pop

} // namespace tessaline::wireless::test
