/*
 * Supplies the pieces a session's configuration is built from: a random identity, the opening
 * Hello as bytes, and the mapping between faults and their names.
 */
#include "tools/ipad-sim/sim_config.hpp"

#include "support/crypto/random_source.hpp"

namespace tessaline::ipad_sim {

// Only the id and the key are drawn; wake and model keep their defaults. If either draw fails, the
// error is returned and no identity.
Result<IpadIdentity> random_identity() {
  IpadIdentity identity;
  TRY_VOID(crypto::system_random().fill(identity.device_id));
  TRY_VOID(crypto::system_random().fill(identity.signing_public_key));
  return identity;
}

std::array<std::uint8_t, protocol::hello_size> hello_bytes(const HelloSettings& hello) {
  protocol::HelloMessage message;
  message.version = hello.version;
  message.width = hello.width;
  message.height = hello.height;
  message.pencil_type = hello.pencil_type;
  message.opaque = hello.opaque;
  auto bytes = protocol::encode_hello(message);
  // The encoder takes a Side enum; a test may want a side byte no enum value names.
  bytes[6] = hello.side;
  return bytes;
}

std::optional<Fault> fault_from_name(std::string_view name) {
  // Names are compared through fault_name, so each spelling stands in one place. A new fault has
  // to join both this list and the switch below, or its name will not be found.
  for (Fault fault : {Fault::None, Fault::Silent, Fault::WrongVersion, Fault::CloseEarly, Fault::Stall})
    if (fault_name(fault) == name)
      return fault;
  return std::nullopt;
}

std::string_view fault_name(Fault fault) {
  switch (fault) {
  case Fault::None:
    return "none";
  case Fault::Silent:
    return "silent";
  case Fault::WrongVersion:
    return "wrong-version";
  case Fault::CloseEarly:
    return "close-early";
  case Fault::Stall:
    return "stall";
  }
  return "";
}

} // namespace tessaline::ipad_sim
