#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/crypto/bytes.hpp"
#include "support/crypto/random_source.hpp"

namespace tessaline::settings_app {

// The page never sees an iPad's real identifier (a Bluetooth address, a network name): it sees a token that stands
// for it under one connection revision of one settings process, so a page cannot aim a request at an iPad it was
// never shown, and a row from before the receiver's last change matches nothing.
class DeviceTokens {
public:
  // The key is drawn from `random` at the first token; a failed draw is tried again at the next one.
  explicit DeviceTokens(crypto::RandomSource& random) : random_(&random) {}

  // 64 lower-case hexadecimal digits of SHA-256(key ‖ revision as 8 bytes little-endian ‖ identifier); empty when no
  // key could be drawn, which no lookup accepts.
  std::string token(std::uint64_t connection_revision, std::string_view identifier);

private:
  crypto::RandomSource* random_;
  std::optional<crypto::FixedBytes<32>> key_;
};

// The process's own tokens, keyed from the system generator.
std::string device_token(std::uint64_t connection_revision, std::string_view identifier);

} // namespace tessaline::settings_app
