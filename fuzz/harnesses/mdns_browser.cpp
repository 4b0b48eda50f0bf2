// Multicast DNS answers as anyone on the user's network can send them: each message of the input is one received
// datagram, ingested 250 ms after the one before by the browser of one interface, which then plans its tick and
// reports. The names it reads, the records it keeps and the services it reports stay inside the bounds a peer is
// allowed: lower-case names of at most 255 bytes on the wire, records of the browsed type or of hosts in "local",
// a cache no larger than its capacity.
#include <chrono>

#include "fuzz/support/discovery_rules.hpp"
#include "fuzz/support/fuzz_input.hpp"
#include "wireless/discovery/dns_name_reader.hpp"
#include "wireless/discovery/mdns_browser_state.hpp"
#include "wireless/discovery/mdns_constants.hpp"
#include "wireless/discovery/mdns_response.hpp"
#include "wireless/discovery/service_resolution.hpp"

using namespace tessaline;
using namespace tessaline::discovery;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const DnsName service{{"_tessaline", "_udp", "local"}};
  static const NetworkInterface interface { SocketAddress::v4(IpAddress::v4(10, 0, 0, 5), 0), 24, 4, 0 };
  const Instant start{};
  MdnsBrowserState state(service, interface, start);
  Instant now = start;
  for (const fuzz::Bytes message : fuzz::split_messages({data, size})) {
    // Names wherever the message could hold one, as a record's data may point anywhere behind it.
    for (std::size_t at = 0; at < std::min<std::size_t>(message.size(), 64); ++at) {
      std::size_t position = at;
      if (auto name = read_dns_name(message, position)) {
        fuzz::require(fuzz::well_formed_name(*name), "a name read is lower-case and bounded");
        fuzz::require(position > at && position <= message.size(), "a name read moves forward inside the message");
      } else {
        fuzz::require(position == at, "a name not read leaves the position");
      }
    }

    // The same answer taken twice at the same instant keeps what it gave the first time.
    RecordCache once = state.cache();
    ingest_mdns_response(once, message, service, now);
    if (once.size() < record_cache_capacity) {
      RecordCache twice = once;
      ingest_mdns_response(twice, message, service, now);
      fuzz::require(twice == once, "an answer taken again changes nothing");
    }

    state.ingest(message, now);
    fuzz::require(fuzz::keeps_discovery_rules(state.cache(), service), "the cache keeps only allowed records");
    const auto plan = state.plan_tick(now, now, true, true);
    (void)plan;
    fuzz::require(state.questions().size() <= 1 + 4 * max_refreshed_instances + max_txt_questions,
                  "the questions of a tick are bounded");
    state.clear_questions();
    if (auto report = state.take_report(now)) {
      for (const auto& found : report->services)
        fuzz::require(!found.endpoints.empty(), "a reported service can be reached");
      fuzz::require(!state.take_report(now), "a report is not repeated");
    }
    fuzz::require(resolve_services(state.cache(), interface).size() <= state.cache().ptr.size(),
                  "no more services than instances");
    now += std::chrono::milliseconds(250);
  }
  return 0;
}
