#include "app/bin/settings/device_token.hpp"

#include <array>
#include <mutex>

#include "support/crypto/sha256.hpp"
#include "support/hex.hpp"

namespace tessaline::settings_app {

std::string DeviceTokens::token(std::uint64_t connection_revision, std::string_view identifier) {
  if (!key_) {
    auto drawn = crypto::random_array<32>(*random_);
    if (!drawn)
      return {};
    key_ = *drawn;
  }
  std::array<std::uint8_t, 8> revision{};
  for (std::size_t i = 0; i < revision.size(); ++i)
    revision[i] = static_cast<std::uint8_t>(connection_revision >> (8 * i));
  const auto digest =
      crypto::sha256_parts({crypto::ByteView(*key_), crypto::ByteView(revision), crypto::as_bytes(identifier)});
  return hex_encode(digest);
}

std::string device_token(std::uint64_t connection_revision, std::string_view identifier) {
  static std::mutex mutex;
  static DeviceTokens tokens(crypto::system_random());
  std::lock_guard lock(mutex);
  return tokens.token(connection_revision, identifier);
}

} // namespace tessaline::settings_app
