#pragma once

#include <compare>
#include <set>

#include "wireless/discovery/dns_name.hpp"
#include "wireless/discovery/mdns_constants.hpp"
#include "wireless/discovery/record_cache.hpp"

namespace tessaline::discovery {

// A name and the record type asked for it; a set of them orders by name, then type, and holds each once.
struct Question {
  DnsName name;
  RecordType type = RecordType::ptr;

  auto operator<=>(const Question&) const = default;
};
using QuestionSet = std::set<Question>;

// Adds questions for the records of the first 64 instances (in key order) that are missing or expire at or
// before `threshold`: TXT and SRV of the instance, A and AAAA of its SRV host.
void collect_refresh_questions(const RecordCache& cache, Instant threshold, QuestionSet& questions);

} // namespace tessaline::discovery
