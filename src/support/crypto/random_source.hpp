#pragma once

#include <mutex>

#include "support/crypto/bytes.hpp"
#include "support/result.hpp"

namespace tessaline::crypto {

// Where keys, nonces and secrets come from; injected so tests can replay a run byte for byte.
class RandomSource {
public:
  virtual ~RandomSource() = default;
  // Fills all of `out`, or fails and leaves nothing usable in it.
  virtual Result<void> fill(std::span<std::uint8_t> out) = 0;
};

// The operating system's generator through OpenSSL (RAND_bytes); fails with "system random generator failed".
class SystemRandomSource final : public RandomSource {
public:
  Result<void> fill(std::span<std::uint8_t> out) override;
};

// The process-wide system source.
RandomSource& system_random();

// A reproducible stream for tests: SHA-256 of the seed and a block counter. Never for real secrets.
class DeterministicRandomSource final : public RandomSource {
public:
  explicit DeterministicRandomSource(std::uint64_t seed) : seed_(seed) {}
  Result<void> fill(std::span<std::uint8_t> out) override;

private:
  std::mutex mutex_;
  std::uint64_t seed_;
  std::uint64_t counter_ = 0;
};

template <std::size_t N> Result<FixedBytes<N>> random_array(RandomSource& random) {
  FixedBytes<N> out{};
  if (auto filled = random.fill(out); !filled)
    return std::unexpected(filled.error());
  return out;
}

} // namespace tessaline::crypto
