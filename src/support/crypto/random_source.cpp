/*
 * Fills buffers with random bytes, either from OpenSSL's generator or from a repeatable SHA-256
 * stream.
 */
#include "support/crypto/random_source.hpp"

#include <algorithm>
#include <climits>

#include <openssl/rand.h>

#include "support/crypto/sha256.hpp"

namespace tessaline::crypto {

Result<void> SystemRandomSource::fill(std::span<std::uint8_t> out) {
  for (std::size_t offset = 0; offset < out.size();) {
    // RAND_bytes takes an int length, so larger requests are split.
    const std::size_t chunk = std::min<std::size_t>(out.size() - offset, INT_MAX);
    if (RAND_bytes(out.data() + offset, static_cast<int>(chunk)) != 1)
      return fail("system random generator failed");
    offset += chunk;
  }
  return {};
}

RandomSource& system_random() {
  static SystemRandomSource source;
  return source;
}

Result<void> DeterministicRandomSource::fill(std::span<std::uint8_t> out) {
  // Held for the whole fill, so concurrent calls never share a counter value.
  const std::lock_guard lock(mutex_);
  for (std::size_t offset = 0; offset < out.size();) {
    std::uint8_t input[16];
    for (int i = 0; i < 8; ++i) {
      // Seed and counter are laid out little-endian, making the stream the same on every platform.
      input[i] = static_cast<std::uint8_t>(seed_ >> (8 * i));
      input[8 + i] = static_cast<std::uint8_t>(counter_ >> (8 * i));
    }
    ++counter_;
    const Sha256Digest block = sha256(input);
    // A 40-byte request takes 32 bytes from one block and 8 from the next; the other 24 are
    // dropped.
    const std::size_t take = std::min(block.size(), out.size() - offset);
    std::copy_n(block.begin(), take, out.begin() + static_cast<std::ptrdiff_t>(offset));
    offset += take;
  }
  return {};
}

} // namespace tessaline::crypto
