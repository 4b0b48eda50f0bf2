#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "support/result.hpp"

namespace tessaline::crypto {
class RandomSource;
}

namespace tessaline::platform {

// Protects data so that only the current user can read it back (CryptProtectData on Windows). A blob that was
// damaged, protected by another user or is no blob at all is refused; it is never taken as plain text.
class UserDataProtection {
public:
  virtual ~UserDataProtection() = default;
  virtual Result<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t> plain) = 0;
  virtual Result<std::vector<std::uint8_t>> unprotect(std::span<const std::uint8_t> blob) = 0;
};

// The current user's protection. On Linux the user's key is a file of 32 random bytes (owner-only) in the data
// directory, made by the first protection; the blobs are ChaCha20-Poly1305 under that key, bound to the user.
// Fresh nonces and the key come from `random` (the system generator by default).
std::unique_ptr<UserDataProtection> current_user_data_protection();
std::unique_ptr<UserDataProtection> current_user_data_protection(crypto::RandomSource& random);

} // namespace tessaline::platform
