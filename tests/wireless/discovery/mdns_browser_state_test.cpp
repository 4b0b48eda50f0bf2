#include "wireless/discovery/mdns_browser_state.hpp"

#include <gtest/gtest.h>

#include "tests/wireless/discovery/cache_fixture.hpp"

namespace tessaline::discovery {
namespace {

using namespace testing;

const DnsName service{{"_tessaline", "_udp", "local"}};
const NetworkInterface interface { SocketAddress::v4(IpAddress::v4(10, 0, 0, 5), 0), 24, 4, 0 };
const Instant start = now;

// One iPad on the interface's subnet whose records all expire at `expiry`.
RecordCache ipad_batch(Instant expiry, const std::string& label = "iPad") {
  RecordCache batch;
  add_instance(batch, label, label + "-host", 49152, expiry);
  batch.addresses[AddressKey{host_name(label + "-host"), IpAddress::v4(10, 0, 0, 9)}] = expiry;
  std::array<std::uint8_t, 16> link_local{0xfe, 0x80};
  link_local[15] = 9;
  batch.addresses[AddressKey{host_name(label + "-host"), IpAddress::v6(link_local)}] = expiry;
  return batch;
}

// Runs ticks every 500 ms from `start` up to and including `until` (offsets), with the listener never opening,
// and gives the offsets of the attempts.
std::vector<std::chrono::milliseconds> failing_listener_attempts(MdnsBrowserState& state,
                                                                 std::chrono::milliseconds until) {
  std::vector<std::chrono::milliseconds> attempts;
  for (auto offset = 0ms; offset <= until; offset += browser_tick_period) {
    const auto plan = state.plan_tick(start + offset, start + offset, false, true);
    if (plan.open_listener) {
      attempts.push_back(offset);
      state.listener_attempt(false, start + offset);
    }
    state.clear_questions();
  }
  return attempts;
}

TEST(MdnsBrowserState, FirstTickAsksOnlyForTheServiceWithAnEmptyCache) {
  MdnsBrowserState state(service, interface, start);
  const auto plan = state.plan_tick(start, start, false, true);
  EXPECT_TRUE(plan.full_cycle);
  EXPECT_TRUE(plan.open_listener);
  EXPECT_FALSE(plan.signal_refresh);
  EXPECT_FALSE(plan.reopen_query);
  EXPECT_EQ(state.questions(), (QuestionSet{Question{service, RecordType::ptr}}));
}

TEST(MdnsBrowserState, FullCyclesComeEveryTwoSecondsOfScheduledTime) {
  MdnsBrowserState state(service, interface, start);
  std::vector<std::chrono::milliseconds> cycles;
  for (auto offset = 0ms; offset <= 6000ms; offset += browser_tick_period) {
    // Ticks run a little late; the cycle follows the schedule, not the lateness.
    if (state.plan_tick(start + offset, start + offset + 40ms, true, true).full_cycle)
      cycles.push_back(offset);
    state.clear_questions();
  }
  EXPECT_EQ(cycles, (std::vector<std::chrono::milliseconds>{0ms, 2000ms, 4000ms, 6000ms}));
  EXPECT_EQ(state.next_full_query(), start + 8000ms);
}

TEST(MdnsBrowserState, ListenerIsRetriedAfterTwoFourEightAndSixteenSeconds) {
  MdnsBrowserState state(service, interface, start);
  EXPECT_EQ(failing_listener_attempts(state, 50'000ms),
            (std::vector<std::chrono::milliseconds>{0ms, 2000ms, 6000ms, 14000ms, 30000ms, 46000ms}));
  EXPECT_EQ(state.listener_delay(), listener_longest_delay);
}

TEST(MdnsBrowserState, AnOpenedListenerResetsTheDelay) {
  MdnsBrowserState state(service, interface, start);
  ASSERT_EQ(failing_listener_attempts(state, 6000ms).size(), 3u);
  state.listener_attempt(true, start + 8000ms);
  EXPECT_EQ(state.listener_delay(), listener_first_delay);
  EXPECT_EQ(state.listener_next_attempt(), start + 10000ms);
  // While the listener is present nothing is attempted, even when an attempt would be due.
  EXPECT_FALSE(state.plan_tick(start + 10000ms, start + 10000ms, true, true).open_listener);
}

TEST(MdnsBrowserState, AnAbsentQuerySocketIsReopenedOnlyAtFullCycles) {
  MdnsBrowserState state(service, interface, start);
  EXPECT_TRUE(state.plan_tick(start, start, true, false).reopen_query);
  EXPECT_FALSE(state.plan_tick(start + 500ms, start + 500ms, true, false).reopen_query);
  EXPECT_TRUE(state.plan_tick(start + 2000ms, start + 2000ms, true, false).reopen_query);
}

TEST(MdnsBrowserState, PtrEntriesAboutToExpireSignalTheNativeBrowser) {
  struct Case {
    std::chrono::milliseconds left;
    bool signalled;
  };
  for (const auto& [left, signalled] : {Case{4000ms, true}, Case{4001ms, false}, Case{1000ms, true}}) {
    MdnsBrowserState state(service, interface, start);
    state.merge(ipad_batch(start + left));
    EXPECT_EQ(state.plan_tick(start, start, true, true).signal_refresh, signalled) << left.count() << " ms left";
  }
}

TEST(MdnsBrowserState, FullCycleAsksForTheTxtOfTheFirst64Instances) {
  MdnsBrowserState state(service, interface, start);
  RecordCache batch;
  for (int i = 0; i < 70; ++i)
    batch.ptr[instance_name(fmt::format("iPad{:02}", i))] = start + 10s;
  state.merge(batch);
  state.plan_tick(start, start, true, true);
  std::size_t txt = 0;
  for (const auto& question : state.questions()) {
    if (question.type == RecordType::txt) {
      EXPECT_LT(question.name, instance_name("iPad64"));
      ++txt;
    }
  }
  EXPECT_EQ(txt, max_txt_questions);
  EXPECT_TRUE(state.questions().contains(Question{service, RecordType::ptr}));
}

TEST(MdnsBrowserState, TicksBetweenCyclesAskOnlyForRecordsAboutToExpire) {
  MdnsBrowserState state(service, interface, start);
  state.merge(ipad_batch(start + 10s));
  state.plan_tick(start, start, true, true);
  state.clear_questions();
  state.plan_tick(start + 500ms, start + 500ms, true, true);
  EXPECT_TRUE(state.questions().empty());
  // Two seconds before the records expire, their refresh questions join the tick.
  state.plan_tick(start + 8000ms, start + 8000ms, true, true);
  EXPECT_TRUE(state.questions().contains(Question{instance_name("iPad"), RecordType::srv}));
  EXPECT_TRUE(state.questions().contains(Question{host_name("iPad-host"), RecordType::a}));
}

TEST(MdnsBrowserState, FirstReportIsSentEvenWhenEmptyAndRepeatsAreNot) {
  MdnsBrowserState state(service, interface, start);
  const auto first = state.take_report(start);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->services.empty());
  EXPECT_EQ(first->interface, interface);
  EXPECT_FALSE(state.take_report(start + 500ms));

  state.merge(ipad_batch(start + 10s));
  const auto found = state.take_report(start + 1s);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->services.size(), 1u);
  // The same answer again changes nothing.
  state.merge(ipad_batch(start + 11s));
  EXPECT_FALSE(state.take_report(start + 1500ms));
}

TEST(MdnsBrowserState, ServiceWhoseRecordsStopArrivingIsReportedGone) {
  MdnsBrowserState state(service, interface, start);
  state.merge(ipad_batch(start + longest_record_lifetime));
  ASSERT_EQ(state.take_report(start)->services.size(), 1u);
  EXPECT_FALSE(state.take_report(start + longest_record_lifetime - 1ms));
  const auto gone = state.take_report(start + longest_record_lifetime);
  ASSERT_TRUE(gone);
  EXPECT_TRUE(gone->services.empty());
}

TEST(MdnsBrowserState, AccessDeniedIsReportedOnlyWhileNothingIsFound) {
  MdnsBrowserState state(service, interface, start);
  state.set_access_denied(true);
  const auto denied = state.take_report(start);
  ASSERT_TRUE(denied);
  EXPECT_TRUE(denied->access_denied);
  // A send that succeeds clears the flag, and the next report carries that change.
  state.set_access_denied(false);
  const auto cleared = state.take_report(start + 500ms);
  ASSERT_TRUE(cleared);
  EXPECT_FALSE(cleared->access_denied);

  state.set_access_denied(true);
  state.merge(ipad_batch(start + 10s));
  const auto found = state.take_report(start + 1s);
  ASSERT_TRUE(found);
  EXPECT_FALSE(found->access_denied);
  EXPECT_EQ(found->services.size(), 1u);
}

} // namespace
} // namespace tessaline::discovery
