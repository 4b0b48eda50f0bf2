#pragma once

#include <cstdint>

namespace tessaline::link {

// Whether a link's error may go away by itself. Each link decides it once, where the error is made or ends a
// session; what the link does next (how long it waits, whether it still picks that iPad by itself) reads it.
enum class ErrorKind : std::uint8_t {
  retryable,     // the same attempt may well succeed next time
  not_retryable, // the same attempt fails the same way until the iPad, its app or the user changes something
};

} // namespace tessaline::link
