#include "app/config/utf8_text.hpp"

#include <cstdint>

#include <fmt/format.h>

#include "support/utf8.hpp"

namespace tessaline::config {

std::optional<std::string> utf8_error(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    auto found = utf8_step(bytes, i);
    if (found.valid > 0) {
      i += found.valid;
      continue;
    }
    if (found.bad == 0)
      return fmt::format("incomplete utf-8 byte sequence from index {}", i);
    return fmt::format("invalid utf-8 sequence of {} bytes from index {}", found.bad, i);
  }
  return std::nullopt;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  // Well-formed runs go in whole: the receiver turns its own paths into keys with this twice a second.
  std::size_t run = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    auto found = utf8_step(bytes, i);
    if (found.valid > 0) {
      i += found.valid;
      continue;
    }
    text.append(bytes.substr(run, i - run));
    text.append("\xEF\xBF\xBD");
    // A sequence cut off by the end is one replacement for all that is left.
    i = found.bad == 0 ? bytes.size() : i + found.bad;
    run = i;
  }
  text.append(bytes.substr(run));
  return text;
}

} // namespace tessaline::config
