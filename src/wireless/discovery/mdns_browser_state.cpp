/*
 * Keeps the timing and change detection of one interface's browser, on top of a record cache fed
 * by received messages and native batches. Planning a tick and taking a report both expire that
 * cache first, so neither works from a record that has run out by `now`. A tick fills the question
 * set, which the caller sends and then clears; the outcome of opening the listener comes back
 * separately and sets when the next attempt is due.
 */
#include "wireless/discovery/mdns_browser_state.hpp"

#include <algorithm>
#include <utility>

#include "wireless/discovery/mdns_response.hpp"
#include "wireless/discovery/service_resolution.hpp"

namespace tessaline::discovery {

MdnsBrowserState::MdnsBrowserState(DnsName service, NetworkInterface interface, Instant start)
    : service_(std::move(service)), interface_(std::move(interface)), next_full_query_(start),
      listener_next_attempt_(start) {}

TickPlan MdnsBrowserState::plan_tick(Instant scheduled, Instant now, bool listener_present, bool query_present) {
  TickPlan plan;
  expire_record_cache(cache_, now);
  collect_refresh_questions(cache_, now + record_refresh_horizon, questions_);
  if (scheduled < next_full_query_)
    return plan;
  plan.full_cycle = true;
  // Counted from the scheduled instant, so a late tick does not shift the rhythm: scheduled at
  // 10.0 s and run at 10.3 s, the next cycle is due at 12.0 s.
  next_full_query_ = scheduled + full_query_period;
  plan.open_listener = !listener_present && listener_next_attempt_ <= now;
  plan.signal_refresh =
      std::ranges::any_of(cache_.ptr, [&](const auto& entry) { return entry.second <= now + ptr_refresh_horizon; });
  questions_.insert(Question{service_, RecordType::ptr});
  std::size_t asked = 0;
  for (const auto& [instance, expiry] : cache_.ptr) {
    if (asked++ == max_txt_questions)
      break;
    questions_.insert(Question{instance, RecordType::txt});
  }
  plan.reopen_query = !query_present;
  return plan;
}

void MdnsBrowserState::listener_attempt(bool opened, Instant now) {
  if (opened) {
    listener_delay_ = listener_first_delay;
    listener_next_attempt_ = now + listener_first_delay;
    return;
  }
  listener_next_attempt_ = now + listener_delay_;
  // Failures in a row wait 2, 4, 8, 16 and then 16 s each.
  listener_delay_ = std::min(listener_delay_ * 2, listener_longest_delay);
}

void MdnsBrowserState::ingest(std::span<const std::uint8_t> message, Instant now) {
  ingest_mdns_response(cache_, message, service_, now);
}

void MdnsBrowserState::merge(const RecordCache& batch) { merge_record_cache(cache_, batch); }

std::optional<InterfaceReport> MdnsBrowserState::take_report(Instant now) {
  expire_record_cache(cache_, now);
  InterfaceReport report{interface_, resolve_services(cache_, interface_), false};
  // A denial is reported only while the cache resolves to no service; cached services outweigh it
  // until they expire.
  report.access_denied = access_denied_ && report.services.empty();
  if (last_report_ && last_report_->access_denied == report.access_denied &&
      last_report_->services.size() == report.services.size() &&
      same_service_lists(last_report_->services, report.services, report.services.size()))
    return std::nullopt;
  last_report_ = report;
  return report;
}

} // namespace tessaline::discovery
