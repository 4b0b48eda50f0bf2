#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessaline::ble {

// Remembers the last failure logged, so a failure that repeats while the worker backs off is warned
// about once and then only debug-logged.
struct RetryLogMemory {
  std::optional<std::string> last_key; // name + ":" + error text
  void forget() { last_key.reset(); }
};

// "[bluetooth] <name> ended: <error>; retrying in <s>s" at warn level the first time,
// "[bluetooth] <name> failed again: ..." at debug level while the same error repeats.
void log_retry(std::string_view name, std::string_view error, std::uint64_t delay_seconds, RetryLogMemory& memory);

} // namespace tessaline::ble
