/*
 * Turns a message's type byte and payload into a JSON entry for the record. Kind, type and size
 * are written for any input; what the payload adds depends on whether it decodes, so a malformed
 * body still gives an entry.
 */
#include "tools/ipad-sim/frame_description.hpp"

#include "support/hex.hpp"
#include "transport/protocol/control_kind.hpp"
#include "transport/protocol/hello_message.hpp"
#include "transport/protocol/ping_message.hpp"

namespace tessaline::ipad_sim {

using protocol::ControlKind;

std::string kind_label(std::uint8_t type) {
  const auto kind = protocol::control_kind_from_byte(type);
  return kind ? std::string(protocol::control_kind_name(*kind)) : "unknown";
}

nlohmann::ordered_json describe_frame(std::uint8_t type, std::span<const std::uint8_t> payload, bool with_hex) {
  nlohmann::ordered_json entry;
  entry["kind"] = kind_label(type);
  entry["type"] = type;
  entry["size"] = payload.size();
  if (with_hex)
    entry["hex"] = hex_encode(payload);
  // A byte that names no kind is still a valid value for the cast and lands in default, where the
  // entry stays as it is.
  switch (static_cast<ControlKind>(type)) {
  case ControlKind::Hello: {
    auto hello = protocol::decode_hello(payload);
    if (!hello) {
      entry["helloError"] = hello.error().message();
      break;
    }
    entry["hello"] = {{"version", hello->version},
                      {"side", static_cast<int>(hello->side)},
                      {"width", hello->width},
                      {"height", hello->height},
                      {"pencilType", static_cast<int>(hello->pencil_type)},
                      {"opaque", hello->opaque}};
    break;
  }
  case ControlKind::Ping:
  case ControlKind::Pong:
    // Ping and Pong bodies go through one decoder; if it fails, the stamp is left out.
    if (auto stamp = protocol::decode_pong(payload))
      entry["stamp"] = *stamp;
    break;
  case ControlKind::DeviceInfo:
  case ControlKind::ActiveArea: {
    // With exceptions turned off, bad JSON comes back as a discarded value, and the entry then has
    // no json key.
    auto parsed = nlohmann::ordered_json::parse(payload.begin(), payload.end(), nullptr, false);
    if (!parsed.is_discarded())
      entry["json"] = std::move(parsed);
    break;
  }
  default:
    break;
  }
  return entry;
}

} // namespace tessaline::ipad_sim
