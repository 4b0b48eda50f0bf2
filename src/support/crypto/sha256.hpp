#pragma once

#include <initializer_list>
#include <memory>

#include "support/crypto/bytes.hpp"

namespace tessaline::crypto {

inline constexpr std::size_t sha256_size = 32;
using Sha256Digest = FixedBytes<sha256_size>;

Sha256Digest sha256(ByteView data);
// The digest of the parts' concatenation, without building it.
Sha256Digest sha256_parts(std::initializer_list<ByteView> parts);

// A digest fed piece by piece, for inputs too large to hold (an update file of hundreds of megabytes).
class Sha256Stream {
public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(Sha256Stream&&) noexcept;
  Sha256Stream& operator=(Sha256Stream&&) noexcept;

  void update(ByteView data);
  // The digest of everything fed so far; the stream is spent afterwards.
  Sha256Digest finish();

private:
  struct State;
  std::unique_ptr<State> state_;
};

} // namespace tessaline::crypto
