#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

#include "wireless/discovery/discovered_service.hpp"
#include "wireless/discovery/dns_name.hpp"
#include "wireless/discovery/network_interface.hpp"
#include "wireless/discovery/record_cache.hpp"
#include "wireless/discovery/refresh_questions.hpp"

namespace tessaline::discovery {

// Pace of one interface's browser.
inline constexpr std::chrono::milliseconds browser_tick_period{500};
inline constexpr std::chrono::seconds full_query_period{2};
inline constexpr std::chrono::seconds listener_first_delay{2};
inline constexpr std::chrono::seconds listener_longest_delay{16};
// PTR entries this close to their expiry ask the native browser of the interface to browse again.
inline constexpr std::chrono::seconds ptr_refresh_horizon{4};
// Records this close to their expiry are asked for again at every tick.
inline constexpr std::chrono::seconds record_refresh_horizon{2};
// Instances whose TXT record each full query cycle asks for.
inline constexpr std::size_t max_txt_questions = 64;

// One message of an interface's browser to the browser task of its service type.
struct InterfaceReport {
  NetworkInterface interface;
  std::vector<DiscoveredService> services; // service type empty
  bool access_denied = false;
};

// What one tick asks of the sockets, after the browser state has planned it.
struct TickPlan {
  bool full_cycle = false;     // this tick began a full query cycle
  bool open_listener = false;  // the listener is absent and its next attempt is due
  bool signal_refresh = false; // PTR entries are about to expire
  bool reopen_query = false;   // the query socket is absent and is opened again
};

// Everything an interface's browser decides, apart from its sockets, so the timing rules can be checked in
// virtual time. Instants come from the caller's clock.
class MdnsBrowserState {
public:
  MdnsBrowserState(DnsName service, NetworkInterface interface, Instant start);

  // Plans the tick scheduled at `scheduled` that runs at `now`: expires the cache, gathers the questions to send
  // and says which sockets to (re)open. `listener_present` and `query_present` describe the sockets now.
  TickPlan plan_tick(Instant scheduled, Instant now, bool listener_present, bool query_present);

  // The outcome of an attempt to open the listener made at `now`: success waits the first delay before the next
  // attempt could be needed, failure waits the current delay and doubles it up to the longest.
  void listener_attempt(bool opened, Instant now);

  // The questions of the current tick, in the order they are sent; `clear_questions` empties them once sent.
  const QuestionSet& questions() const { return questions_; }
  void clear_questions() { questions_.clear(); }

  // Whether the system refused us the network: the query socket's open or send failed with access denied and
  // nothing has been sent since.
  void set_access_denied(bool denied) { access_denied_ = denied; }
  bool access_denied() const { return access_denied_; }

  // A received message (already source-checked) and a batch of the native browser.
  void ingest(std::span<const std::uint8_t> message, Instant now);
  void merge(const RecordCache& batch);

  // The report to send after an event at `now`, or nothing when it would repeat the last one sent. A returned
  // report counts as sent.
  std::optional<InterfaceReport> take_report(Instant now);

  const RecordCache& cache() const { return cache_; }
  Instant next_full_query() const { return next_full_query_; }
  Instant listener_next_attempt() const { return listener_next_attempt_; }
  std::chrono::seconds listener_delay() const { return listener_delay_; }

private:
  DnsName service_;
  NetworkInterface interface_;
  RecordCache cache_;
  Instant next_full_query_;
  Instant listener_next_attempt_;
  std::chrono::seconds listener_delay_ = listener_first_delay;
  bool access_denied_ = false;
  QuestionSet questions_;
  std::optional<InterfaceReport> last_report_;
};

} // namespace tessaline::discovery
