#include "app/core/status_publishing.hpp"

#include <limits>

#include <spdlog/spdlog.h>

namespace tessaline::core {

std::optional<records::StatusRecord> StatusPublisher::copy() const {
  auto status = records::lock_status(status_);
  if (!status)
    return std::nullopt;
  return **status;
}

void StatusPublisher::create() {
  auto record = copy();
  if (!record)
    return;
  if (auto written = snapshot_.write(*record); !written)
    spdlog::warn("[status] failed to create settings snapshot: {}", written.error().message);
  else
    last_written_ = std::move(record);
}

void StatusPublisher::update() {
  auto record = copy();
  if (!record || (last_written_ && *last_written_ == *record))
    return;
  if (auto written = snapshot_.write(*record); !written) {
    spdlog::warn("[status] failed to update settings snapshot: {}", written.error().message);
    return;
  }
  last_written_ = std::move(record);
}

std::uint64_t unix_ms_in_whole_seconds(const Clock& clock) {
  const std::int64_t millis = clock.unix_millis();
  if (millis <= 0)
    return 0;
  const auto seconds = static_cast<std::uint64_t>(millis / 1000);
  constexpr auto most = std::numeric_limits<std::uint64_t>::max();
  return seconds > most / 1000 ? most : seconds * 1000;
}

void record_start(records::SharedStatus& status, const config::Config& config, const Clock& clock) {
  if (auto record = records::lock_status(status)) {
    (*record)->first_run_settings = !config.initial_setup_presented && !config.pencil_test_completed;
    (*record)->started_at_unix_ms = unix_ms_in_whole_seconds(clock);
  }
}

void record_transport_notice(records::SharedStatus& status, const records::TransportNoticeKind& notice,
                             const Clock& clock) {
  if (auto record = records::lock_status(status)) {
    (*record)->transport_notice = notice;
    (*record)->transport_notice_at_unix_ms = unix_ms_in_whole_seconds(clock);
  }
}

} // namespace tessaline::core
