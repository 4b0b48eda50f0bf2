// The USB trust exchange: each message of the input is one trust frame from a cabled iPad (an offer, its commit),
// handled in order by one session's exchange against an in-memory store; each is also read as an offer alone.
#include <memory>

#include "fuzz/support/fuzz_input.hpp"
#include "support/crypto/random_source.hpp"
#include "transport/protocol/memory_trust_store.hpp"
#include "transport/usb/usb_trust_exchange.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaline;
  using namespace tessaline::usb;
  static const bool quiet = fuzz::silence_logs();
  (void)quiet;
  protocol::LocalId local{};
  local.fill(0xA0);
  protocol::PeerSigningKey receiver_key{};
  receiver_key.fill(0xC0);
  auto production = std::make_shared<protocol::MemoryTrustStore>(local);
  auto lab = std::make_shared<protocol::MemoryTrustStore>(protocol::LocalId{0xB0});
  const std::vector<UsbTrustIdentity> identities{{production, receiver_key, protocol::WifiEnvironment::production},
                                                 {lab, std::nullopt, protocol::WifiEnvironment::lab}};
  crypto::DeterministicRandomSource random(7);
  UsbTrustState state;
  for (const auto& frame : fuzz::split_messages({data, size})) {
    (void)parse_offer(frame);
    auto reply = handle_usb_trust_frame(state, frame, identities, "STUDIO-PC", random);
    if (reply && *reply)
      fuzz::require((*reply)->size() <= usb_trust_reply_max_bytes, "a trust reply fits its frame");
  }
  return 0;
}
