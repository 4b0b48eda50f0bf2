/*
 * Hands the settings snapshot a private copy of the shared status record and fills the record's
 * start and notice fields. Creating and updating share one hand-over and differ only in the
 * warning they log. The hand-over copies under the lock but writes after releasing it, so a slow
 * write holds up nobody who needs the record.
 */
#include "app/core/status_publishing.hpp"

#include <algorithm>
#include <limits>

#include <spdlog/spdlog.h>

namespace tessaline::core {

Result<void> StatusPublisher::hand_over() {
  bool same = false;
  {
    auto status = records::lock_status(status_);
    if (!status)
      return fail("connection status lock is poisoned");
    // Nobody else held the record since the last hand-over: it is the one handed over then, without comparing.
    const std::uint64_t locks = status->times_locked();
    // This call's own lock accounts for the one: with 7 stored last time, 8 means nobody else came
    // between, while 9 leads to the comparison below.
    same = last_ && locks == last_locks_ + 1;
    last_locks_ = locks;
    if (!same) {
      same = last_ && **status == *last_;
      if (!same)
        last_ = **status;
    }
  }
  return same ? snapshot_.write_again(*last_) : snapshot_.write(*last_);
}

void StatusPublisher::create() {
  if (auto written = hand_over(); !written)
    spdlog::warn("[status] failed to create settings snapshot: {}", written.error().message);
}

void StatusPublisher::update() {
  if (auto written = hand_over(); !written)
    spdlog::warn("[status] failed to update settings snapshot: {}", written.error().message);
}

std::uint64_t unix_ms_in_whole_seconds(const Clock& clock) {
  const std::int64_t millis = clock.unix_millis();
  if (millis <= 0)
    return 0;
  // Integer division drops the part second: 12345 gives 12 here and 12000 as the result.
  const auto seconds = static_cast<std::uint64_t>(millis / 1000);
  constexpr auto most = std::numeric_limits<std::uint64_t>::max();
  return seconds > most / 1000 ? most : seconds * 1000;
}

std::uint64_t pairing_expiry_unix_ms(const Clock& clock, std::uint32_t window_seconds) {
  const auto now = static_cast<std::uint64_t>(std::max<std::int64_t>(clock.unix_millis(), 0));
  // Widened before multiplying, since a 32-bit product would wrap from 4294968 seconds on. At 5500
  // with a window of 120 seconds the result is 125500.
  return now + std::uint64_t{window_seconds} * 1000;
}

void record_start(records::SharedStatus& status, const config::Config& config, const Clock& clock) {
  if (auto record = records::lock_status(status)) {
    (*record)->first_run_settings = !config.initial_setup_presented && !config.pencil_test_completed;
    (*record)->started_at_unix_ms = unix_ms_in_whole_seconds(clock);
    const std::int64_t now = clock.unix_millis();
    (*record)->connection_revision =
        records::starting_connection_revision(now < 0 ? 0 : static_cast<std::uint64_t>(now));
  }
}

void record_transport_notice(records::SharedStatus& status, const records::TransportNoticeKind& notice,
                             const Clock& clock) {
  // Notice and time change under one lock, so a hand-over never copies one without the other.
  if (auto record = records::lock_status(status)) {
    (*record)->transport_notice = notice;
    (*record)->transport_notice_at_unix_ms = unix_ms_in_whole_seconds(clock);
  }
}

} // namespace tessaline::core
