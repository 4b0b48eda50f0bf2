/*
 * Picks the log level by comparing name and error with the last warned pair; the delay is left
 * out, so a changed back-off still counts as a repeat.
 */
#include "transport/ble/retry_log.hpp"

#include <spdlog/spdlog.h>

namespace tessaline::ble {

void log_retry(std::string_view name, std::string_view error, std::uint64_t delay_seconds, RetryLogMemory& memory) {
  std::string key = std::string(name) + ":" + std::string(error);
  if (memory.last_key == key) {
    spdlog::debug("[bluetooth] {} failed again: {}; retrying in {}s", name, error, delay_seconds);
    return;
  }
  spdlog::warn("[bluetooth] {} ended: {}; retrying in {}s", name, error, delay_seconds);
  memory.last_key = std::move(key);
}

} // namespace tessaline::ble
