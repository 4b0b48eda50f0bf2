#include "transport/link/hello_check.hpp"

namespace tessaline::link {

std::expected<protocol::HelloMessage, HelloRefusal> check_ipad_hello(const LinkRules& rules,
                                                                     std::span<const std::uint8_t> body) {
  using Reason = HelloRefusal::Reason;
  auto hello = protocol::decode_hello(body);
  if (!hello)
    return std::unexpected(HelloRefusal{Reason::undecodable, hello.error(), 0});
  const auto refused = [&](Reason reason) {
    return std::unexpected(HelloRefusal{reason, std::nullopt, hello->version});
  };
  if (body.size() != protocol::hello_size)
    return refused(Reason::wrong_size);
  if (hello->side != protocol::Side::Ipad || hello->width == 0 || hello->height == 0)
    return refused(Reason::not_an_ipad);
  if (hello->version != rules.hello_version)
    return refused(Reason::wrong_version);
  return *hello;
}

} // namespace tessaline::link
