#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include <spdlog/spdlog.h>

namespace tessaline::fuzz {

using Bytes = std::span<const std::uint8_t>;

inline std::string_view text_of(Bytes bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

// The receiver logs every input it drops; at millions of inputs a second that is only noise.
inline bool silence_logs() {
  spdlog::set_level(spdlog::level::off);
  return true;
}

// A property every input must keep (a round trip, an agreement between two readers): a break is a finding, so it
// ends the run the way a crash does.
inline void require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "fuzz property broken: %s\n", what);
    std::abort();
  }
}

// One input as the messages of a conversation: each is a two-byte big-endian length and that many bytes; a length
// that runs past the end takes what is left.
inline std::vector<Bytes> split_messages(Bytes input) {
  std::vector<Bytes> messages;
  std::size_t at = 0;
  while (at + 2 <= input.size()) {
    const std::size_t length = (std::size_t{input[at]} << 8) | input[at + 1];
    at += 2;
    const std::size_t taken = std::min(length, input.size() - at);
    messages.push_back(input.subspan(at, taken));
    at += taken;
  }
  return messages;
}

} // namespace tessaline::fuzz
