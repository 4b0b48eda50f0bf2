/*
 * Tests the record cache and the refresh questions derived from it. Cache entries are PTR, SRV,
 * TXT and address records stored with the instant at which they expire, and the tests cover how
 * they expire, are pruned and are merged within a capacity. The second half checks which questions
 * a cache still needs answered by a given threshold. Time is the fixture's fixed now, so
 * boundaries can be tested to the nanosecond.
 */
#include "wireless/discovery/record_cache.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/wireless/discovery/cache_fixture.hpp"
#include "wireless/discovery/refresh_questions.hpp"

namespace tessaline::discovery {
namespace {

using namespace testing;

// The limit is inclusive: an entry expiring exactly at now is removed, and one expiring a
// nanosecond later stays. Each of the four maps has an entry that must go.
TEST(RecordCache, ExpiresEntriesAtOrBeforeNow) {
  RecordCache cache;
  cache.ptr[instance_name("a")] = now;
  cache.ptr[instance_name("b")] = now + 1ns;
  cache.srv[instance_name("a")] = SrvEntry{host_name("h"), 1, now - 1s};
  cache.txt[instance_name("a")] = TxtEntry{txt_with_id(1), now};
  cache.addresses[{host_name("h"), IpAddress::v4(10, 0, 0, 1)}] = now;
  cache.addresses[{host_name("h"), IpAddress::v4(10, 0, 0, 2)}] = now + 1s;
  expire_record_cache(cache, now);
  EXPECT_EQ(cache.ptr, (std::map<DnsName, Instant>{{instance_name("b"), now + 1ns}}));
  EXPECT_TRUE(cache.srv.empty());
  EXPECT_TRUE(cache.txt.empty());
  EXPECT_EQ(cache.addresses.size(), 1u);
}

TEST(RecordCache, PruningDropsAddressesOfHostsNoSrvEntryNames) {
  RecordCache cache;
  add_instance(cache, "a", "kept", 1, now + 5s);
  cache.addresses[{host_name("kept"), IpAddress::v4(10, 0, 0, 1)}] = now + 5s;
  cache.addresses[{host_name("orphan"), IpAddress::v4(10, 0, 0, 2)}] = now + 5s;
  prune_record_cache(cache);
  // Three entries from add_instance plus the address of "kept". The orphan had not expired; it
  // goes only because no SRV entry names its host.
  EXPECT_EQ(cache.size(), 4u);
  EXPECT_TRUE(cache.addresses.contains({host_name("kept"), IpAddress::v4(10, 0, 0, 1)}));
}

// The older PTR entry has the same key but expires at 1s, so equality with the batch shows that
// its expiry was replaced by 9s.
TEST(RecordCache, MergingStoresEveryEntryOfABatchOverOlderOnes) {
  RecordCache cache;
  cache.ptr[instance_name("a")] = now + 1s;
  RecordCache batch;
  add_instance(batch, "a", "h", 7, now + 9s);
  batch.addresses[{host_name("h"), IpAddress::v4(10, 0, 0, 1)}] = now + 9s;
  merge_record_cache(cache, batch);
  EXPECT_EQ(cache, batch);
}

// Here cache plays the batch and is filled directly, without the capacity check that merging
// applies. Every address belongs to a host with an SRV entry, so pruning frees nothing, and the
// merge then leaves the target empty instead of keeping an arbitrary part.
TEST(RecordCache, ABatchThatOverfillsTheCacheWithAddressesInUseEmptiesIt) {
  RecordCache cache;
  for (int i = 0; i < 150; ++i) {
    add_instance(cache, "i" + std::to_string(i), "h" + std::to_string(i), 1, now + 5s);
    cache.addresses[{host_name("h" + std::to_string(i)), IpAddress::v4(10, 0, 0, 1)}] = now + 5s;
  }
  // 150 instances with three entries and one address each make 600.
  ASSERT_EQ(cache.size(), 600u);
  RecordCache empty;
  merge_record_cache(empty, cache);
  EXPECT_EQ(empty.size(), 0u);
}

TEST(RecordCache, ABatchOverCapacityKeepsWhatPruningMakesFit) {
  RecordCache batch;
  add_instance(batch, "a", "h", 1, now + 5s);
  // With the three entries of the instance this makes 603. No SRV entry names the orphan hosts, so
  // pruning drops all 600 addresses and the remaining three fit.
  for (int i = 0; i < 600; ++i)
    batch.addresses[{host_name("orphan" + std::to_string(i)), IpAddress::v4(10, 0, 0, 1)}] = now + 5s;
  RecordCache cache;
  merge_record_cache(cache, batch);
  EXPECT_EQ(cache.size(), 3u);
}

// Fixes the threshold at now + 2s, so entries made with now + 9s count as fresh in the tests
// below.
QuestionSet questions_for(const RecordCache& cache) {
  QuestionSet questions;
  collect_refresh_questions(cache, now + 2s, questions);
  return questions;
}

// Without an SRV entry the host is unknown, so no address question can be asked yet.
TEST(RefreshQuestions, AskForTxtAndSrvOfAnInstanceKnownOnlyByPtr) {
  RecordCache cache;
  cache.ptr[instance_name("a")] = now + 9s;
  EXPECT_EQ(questions_for(cache),
            (QuestionSet{{instance_name("a"), RecordType::txt}, {instance_name("a"), RecordType::srv}}));
}

// TXT and SRV are fresh, so only the host's addresses are missing. Each family is judged
// separately, and knowing the A record does not silence the AAAA question.
TEST(RefreshQuestions, AskForBothAddressFamiliesUntilEachIsKnown) {
  RecordCache cache;
  add_instance(cache, "a", "h", 1, now + 9s);
  EXPECT_EQ(questions_for(cache), (QuestionSet{{host_name("h"), RecordType::a}, {host_name("h"), RecordType::aaaa}}));
  // An iPad with only IPv4 keeps being asked for IPv6.
  cache.addresses[{host_name("h"), IpAddress::v4(10, 0, 0, 1)}] = now + 9s;
  EXPECT_EQ(questions_for(cache), (QuestionSet{{host_name("h"), RecordType::aaaa}}));
}

TEST(RefreshQuestions, AskAgainForRecordsExpiringAtOrBeforeTheThreshold) {
  RecordCache cache;
  add_instance(cache, "a", "h", 1, now + 2s); // at the threshold
  cache.addresses[{host_name("h"), IpAddress::v4(10, 0, 0, 1)}] = now + 2s;
  std::array<std::uint8_t, 16> v6{0x20, 0x01, 0x0d, 0xb8};
  // One nanosecond past the threshold is still fresh, so no AAAA question is expected. The A
  // record, at exactly 2s, is asked for again.
  cache.addresses[{host_name("h"), IpAddress::v6(v6)}] = now + 2s + 1ns;
  EXPECT_EQ(questions_for(cache), (QuestionSet{{instance_name("a"), RecordType::txt},
                                               {instance_name("a"), RecordType::srv},
                                               {host_name("h"), RecordType::a}}));
}

// Two questions for each of 64 instances make 128, with i63 the last one covered. The names are
// padded to two digits so that key order equals number order; unpadded, i10 would sort before i2.
TEST(RefreshQuestions, CoverTheFirst64InstancesInKeyOrder) {
  RecordCache cache;
  for (int i = 0; i < 70; ++i)
    cache.ptr[instance_name(fmt::format("i{:02}", i))] = now + 9s;
  const auto questions = questions_for(cache);
  EXPECT_EQ(questions.size(), 128u);
  EXPECT_TRUE(questions.contains({instance_name("i63"), RecordType::srv}));
  EXPECT_FALSE(questions.contains({instance_name("i64"), RecordType::txt}));
}

// Both instances point to one host, whose A question is already in the set. Only the AAAA question
// is added, once, and the unrelated PTR question must survive.
TEST(RefreshQuestions, AddToTheGivenSetWithoutDuplicates) {
  RecordCache cache;
  add_instance(cache, "a", "shared", 1, now + 9s);
  add_instance(cache, "b", "shared", 1, now + 9s);
  QuestionSet questions{{host_name("shared"), RecordType::a},
                        {DnsName{{"_tessaline", "_udp", "local"}}, RecordType::ptr}};
  collect_refresh_questions(cache, now + 2s, questions);
  EXPECT_EQ(questions, (QuestionSet{{DnsName{{"_tessaline", "_udp", "local"}}, RecordType::ptr},
                                    {host_name("shared"), RecordType::a},
                                    {host_name("shared"), RecordType::aaaa}}));
}

} // namespace
} // namespace tessaline::discovery
