#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

namespace tessaline::bench {

// Reads exactly `size` bytes from a connected blocking socket; false when it closed or failed first.
inline bool read_exactly(int socket, std::uint8_t* into, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const auto got = ::recv(socket, into + done, size - done, 0);
    if (got <= 0)
      return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

} // namespace tessaline::bench
