#pragma once

#include <chrono>
#include <optional>
#include <span>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>

#include "support/crypto/random_source.hpp"
#include "wireless/discovery/discovered_service.hpp"
#include "wireless/pending_pairing.hpp"

namespace tessaline::wireless {

inline constexpr std::chrono::milliseconds candidate_hello_limit{800};
inline constexpr std::chrono::seconds last_candidate_hello_limit{3};

struct ConnectRequest {
  const WirelessIdentity& identity;
  std::span<const discovery::ServiceEndpoint> candidates;
  ByteView handshake_context;
  IdentityId expected_identity_id{};
  std::optional<TrustRecord> trust;
  bool hello_flag = false;
};

// The endpoint a socket binds or connects to for `address`.
asio::ip::udp::endpoint udp_endpoint_of(const discovery::SocketAddress& address);

// Tries the candidates in order until one completes the hello exchange. Without a trust record it returns right
// after the first NonceReveal (the user must still confirm the code); with one it also waits for the ServerFinish.
// A Handshake failure of any candidate outranks the others' errors; an empty list is Timeout. Dropping it at any
// await closes the attempt's socket.
asio::awaitable<WirelessResult<PendingPairing>> connect_link(ConnectRequest request,
                                                             const Clock& clock = system_clock(),
                                                             crypto::RandomSource& random = crypto::system_random());

} // namespace tessaline::wireless
