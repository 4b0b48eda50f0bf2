#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "transport/link/link_rules.hpp"
#include "transport/protocol/frame_error.hpp"
#include "transport/protocol/hello_message.hpp"

namespace tessaline::link {

// Why an iPad's Hello was refused. Each link words the refusal its own way.
struct HelloRefusal {
  enum class Reason : std::uint8_t {
    undecodable,  // the decoder's error says why (a body under 16 bytes among them)
    wrong_size,   // it decoded, but the body is not exactly 16 bytes
    not_an_ipad,  // its side is not the iPad's, or its surface is empty
    wrong_version // not the link's version
  };
  Reason reason = Reason::undecodable;
  std::optional<protocol::FrameError> decode_error; // with undecodable
  std::uint16_t version = 0;                        // what the iPad sent, once it decoded
  bool operator==(const HelloRefusal&) const = default;
};

// The iPad's Hello as every link takes it: decoded, exactly 16 bytes, from the iPad, with a surface, and of the
// link's version, checked in that order.
std::expected<protocol::HelloMessage, HelloRefusal> check_ipad_hello(const LinkRules& rules,
                                                                     std::span<const std::uint8_t> body);

} // namespace tessaline::link
