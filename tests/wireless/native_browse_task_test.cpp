// The native browse task against a scripted DNS-SD service, on virtual time.
#include "wireless/native_browse_task.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <fmt/format.h>

#include "support/virtual_time.hpp"
#include "tests/support/fake_dns_sd_service.hpp"

namespace tessaline::wireless {
namespace {

using namespace std::chrono_literals;
using discovery::DnsName;
using discovery::RecordCache;
using platform::DnsSdInstance;
using platform::DnsSdRecord;
using tessaline::testing::FakeDnsSdService;

const DnsName service{{"_tessaline", "_udp", "local"}};
constexpr std::uint32_t interface_index = 7;

using tessaline::testing::wide;

// The service writes the label with capitals; the name is read folded, as multicast DNS reads it.
std::string instance_label(int number) { return fmt::format("iPad{:02}", number); }
DnsName instance_name(int number) { return DnsName{{fmt::format("ipad{:02}", number), "_tessaline", "_udp", "local"}}; }

// The default of 120 s lies well above the 10 s the task keeps a record; a `ttl` of 0 makes the
// record a goodbye, which withdraws the instance.
DnsSdRecord ptr_record(int number, std::uint32_t ttl = 120) {
  return tessaline::testing::tessaline_pointer(instance_label(number), ttl);
}

// No lifetime is set in a resolve answer, so the expiry a test sees comes from the task.
// `answered_on` lets a test answer from another interface than the 7 the task was started with.
DnsSdInstance resolved(int number, std::uint32_t answered_on = interface_index) {
  DnsSdInstance instance;
  instance.name = wide(instance_label(number) + "._tessaline._udp.local");
  instance.host = wide(instance_label(number) + "-host.local");
  instance.port = 49152;
  instance.interface_index = answered_on;
  instance.txt = {"v=1", "id=AAECAwQFBgcICQoLDA0ODw==", "model=iPad14,5"};
  instance.ipv4 = std::array<std::uint8_t, 4>{10, 0, 0, 9};
  return instance;
}

// A test plays the service through `fake_`, moves the clock through `time_` and reads what the
// task sent from `batches_`. `open(true)` lists the open browses, `open(false)` the open resolves.
class NativeBrowseTask : public ::testing::Test {
protected:
  // Settling runs the task up to its first wait, so a test body begins with one browse already
  // open and the first tick still 2 s away.
  NativeBrowseTask() {
    auto [sender, receiver] = channels::bounded<RecordCache>(32);
    batches_.emplace(std::move(receiver));
    // The completion handler writes to the fixture, so it has to run while the members still
    // exist; the destructor settles once more for that.
    asio::co_spawn(io_, run_native_browser(service, std::move(sender), refresh_, interface_index, requests_, clock_),
                   [this](std::exception_ptr) { ended_ = true; });
    time_.settle();
  }
  // Dropping the receiver is what tells the task to end. The checks run after every test here, so
  // each one also proves that the task ended and left neither a browse nor a resolve open.
  ~NativeBrowseTask() override {
    batches_.reset();
    time_.settle();
    EXPECT_TRUE(ended_);
    EXPECT_TRUE(fake_->open(true).empty());
    EXPECT_TRUE(fake_->open(false).empty());
  }

  // Takes what is queued without waiting, so a second call returns just the batches sent since the
  // first. Tests call it once and discard the result to get rid of the batch an announcement
  // causes.
  std::vector<RecordCache> batches() {
    std::vector<RecordCache> seen;
    while (auto batch = batches_->try_recv())
      seen.push_back(std::move(*batch));
    return seen;
  }

  // Needs exactly one open browse. The browse stays open after a successful answer, so a test can
  // answer it again with later records. Without the settle the task would not yet have acted on
  // the answer.
  void answer_browse(std::span<const DnsSdRecord> records, std::uint32_t status = 0) {
    const auto open = fake_->open(true);
    ASSERT_EQ(open.size(), 1u);
    fake_->answer(open[0], status, records);
    time_.settle();
  }

  // Sends instances 0 to `instances` - 1 in one answer, which the task turns into one batch.
  void announce(int instances) {
    std::vector<DnsSdRecord> records;
    for (int number = 0; number < instances; ++number)
      records.push_back(ptr_record(number));
    answer_browse(records);
  }

  // Declaration order matters: `time_` is built from `io_` and `clock_`, and `requests_` from
  // `fake_` and `clock_`.
  asio::io_context io_;
  ManualClock clock_;
  VirtualTime time_{io_, clock_};
  std::shared_ptr<FakeDnsSdService> fake_ = std::make_shared<FakeDnsSdService>();
  std::shared_ptr<NativeRequests> requests_ = std::make_shared<NativeRequests>(fake_, clock_);
  channels::Notify refresh_;
  std::optional<channels::Receiver<RecordCache>> batches_;
  bool ended_ = false;
};

TEST_F(NativeBrowseTask, BrowsesTheServiceTypeOnItsInterfaceAtStart) {
  const auto browses = fake_->browses();
  ASSERT_EQ(browses.size(), 1u);
  EXPECT_EQ(browses[0].query(), "_tessaline._udp.local");
  EXPECT_EQ(browses[0].asked.interface_index, interface_index);
  EXPECT_TRUE(requests_->request_alive(browses[0].asked.context));
}

TEST_F(NativeBrowseTask, AFailedBrowseIsStartedAgainAtTheNextTick) {
  // A non-zero status ends the browse, and no batch goes out for it. The ticks are 2 s apart, so
  // at 1999 ms there is still the one browse and at 2000 ms the second.
  answer_browse({}, 1460);
  EXPECT_TRUE(batches().empty());
  ASSERT_TRUE(time_.advance(1999ms));
  EXPECT_EQ(fake_->browses().size(), 1u);
  ASSERT_TRUE(time_.advance(1ms));
  EXPECT_EQ(fake_->browses().size(), 2u);
  EXPECT_EQ(fake_->open(true).size(), 1u);
}

TEST_F(NativeBrowseTask, ARefusedBrowseIsTriedAgainAtEveryTick) {
  answer_browse({}, 1460);
  fake_->answer_with(87);
  ASSERT_TRUE(time_.advance(4s));
  // One browse from the start plus one attempt at each of the ticks at 2 s and 4 s makes 3.
  // Refused attempts are counted too, but none of them stays open.
  EXPECT_EQ(fake_->browses().size(), 3u);
  EXPECT_TRUE(fake_->open(true).empty());
  fake_->answer_with(platform::dns_sd_request_pending);
  ASSERT_TRUE(time_.advance(2s));
  EXPECT_EQ(fake_->open(true).size(), 1u);
}

TEST_F(NativeBrowseTask, FortyInstancesStartThirtyTwoResolves) {
  announce(40);
  const auto resolves = fake_->open(false);
  ASSERT_EQ(resolves.size(), native_max_resolves);
  // The queries use the folded name, although the service announced "iPad00".
  EXPECT_EQ(resolves.front().query(), "ipad00._tessaline._udp.local");
  EXPECT_EQ(resolves.back().query(), "ipad31._tessaline._udp.local");
  EXPECT_EQ(resolves.front().asked.interface_index, interface_index);
  const auto seen = batches();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].ptr.size(), 40u); // the browse answer itself goes on whole

  // An answer frees its place; the next announcement fills it with an instance not yet resolved.
  const auto instance = resolved(5);
  fake_->answer(resolves[5], 0, &instance);
  time_.settle();
  EXPECT_TRUE(fake_->requests()[6].cancelled); // the browse comes first
  // 32 less the answered one. Instances 32 to 39 are still unresolved, yet none moves up by
  // itself: a resolve starts when a browse answer names its instance.
  EXPECT_EQ(fake_->open(false).size(), 31u);
  std::vector<DnsSdRecord> later{ptr_record(35)};
  answer_browse(later);
  EXPECT_EQ(fake_->open(false).size(), 32u);
  EXPECT_EQ(fake_->open(false).back().query(), "ipad35._tessaline._udp.local");
}

TEST_F(NativeBrowseTask, AResolveAnswerBecomesABatchOfTenSeconds) {
  announce(1);
  (void)batches();
  const auto instance = resolved(0);
  fake_->answer(fake_->open(false).at(0), 0, &instance);
  time_.settle();
  const auto seen = batches();
  ASSERT_EQ(seen.size(), 1u);
  const auto& batch = seen[0];
  const DnsName host{{"ipad00-host", "local"}};
  // Settling does not move the clock, so this is also the instant at which the task took the
  // answer. The SRV, TXT and address entries come from one answer and share its expiry.
  const auto expiry = time_.now() + 10s;
  EXPECT_EQ(batch.srv.at(instance_name(0)), (discovery::SrvEntry{host, 49152, expiry}));
  EXPECT_EQ(batch.txt.at(instance_name(0)).txt.model, "iPad14,5");
  EXPECT_EQ(batch.addresses.at(discovery::AddressKey{host, discovery::IpAddress::v4(10, 0, 0, 9)}), expiry);
  EXPECT_TRUE(fake_->open(false).empty());
}

TEST_F(NativeBrowseTask, APtrRecordLivesAtMostTenSeconds) {
  std::vector<DnsSdRecord> records{ptr_record(0, 120)};
  answer_browse(records);
  const auto seen = batches();
  ASSERT_EQ(seen.size(), 1u);
  // The record offers 120 s and the task keeps 10 s of it.
  EXPECT_EQ(seen[0].ptr.at(instance_name(0)), time_.now() + 10s);
}

TEST_F(NativeBrowseTask, AResolveWithoutAnswerIsCancelledAtItsDeadline) {
  // Starting the resolve at 1 s puts its 5 s deadline at 6 s, right on a tick. The clock stands at
  // 5.999 s after the next advance, where the resolve must still be open.
  ASSERT_TRUE(time_.advance(1s));
  announce(1);
  ASSERT_TRUE(time_.advance(4999ms));
  EXPECT_EQ(fake_->open(false).size(), 1u);
  ASSERT_TRUE(time_.advance(1ms)); // the tick at 6 s finds the 5 s passed
  EXPECT_TRUE(fake_->open(false).empty());

  // Still announced: resolved again.
  announce(1);
  EXPECT_EQ(fake_->open(false).size(), 1u);
  EXPECT_EQ(fake_->resolves().size(), 2u);
}

TEST_F(NativeBrowseTask, AGoodbyeEndsTheInstancesResolve) {
  announce(1);
  // The lifetime of 0 cancels the open resolve as soon as the answer is handled, without a tick or
  // the 5 s deadline.
  std::vector<DnsSdRecord> goodbye{ptr_record(0, 0)};
  answer_browse(goodbye);
  EXPECT_TRUE(fake_->open(false).empty());
}

// `name` becomes the suffix of the test's name, so it must be unique and made of letters, digits
// or underscores.
struct InterfaceCase {
  const char* name;
  std::uint32_t answered_on;
  bool taken;
};

class NativeResolveInterfaces : public NativeBrowseTask, public ::testing::WithParamInterface<InterfaceCase> {};

TEST_P(NativeResolveInterfaces, TakeOnlyAnswersForTheirInterface) {
  announce(1);
  (void)batches();
  const auto instance = resolved(0, GetParam().answered_on);
  fake_->answer(fake_->open(false).at(0), 0, &instance);
  time_.settle();
  const auto seen = batches();
  ASSERT_EQ(seen.size(), GetParam().taken ? 1u : 0u);
  // An answer that is not used leaves the resolve waiting for its own, until its deadline.
  EXPECT_EQ(fake_->open(false).size(), GetParam().taken ? 0u : 1u);
}

// The task runs on interface 7: an answer from 7 is taken, one that gives 0 names no interface and
// is taken as well, and one from 8 is ignored.
INSTANTIATE_TEST_SUITE_P(Cases, NativeResolveInterfaces,
                         ::testing::Values(InterfaceCase{"Same", interface_index, true},
                                           InterfaceCase{"Unnamed", 0, true},
                                           InterfaceCase{"Another", interface_index + 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NativeBrowseTask, RefreshBrowsesAgainAtOnce) {
  refresh_.notify_one();
  // The clock is not advanced, so the second browse cannot come from a tick. The first is
  // cancelled, which keeps a single browse open.
  time_.settle();
  const auto browses = fake_->browses();
  ASSERT_EQ(browses.size(), 2u);
  EXPECT_TRUE(browses[0].cancelled);
  EXPECT_FALSE(browses[1].cancelled);
}

TEST_F(NativeBrowseTask, EndsWithItsMulticastBrowserAndIgnoresLateCallbacks) {
  announce(3);
  // Copied before the end to keep the contexts for the late callbacks: index 0 is the browse, 1 to
  // 3 are the resolves.
  const auto before = fake_->requests();
  batches_.reset();
  time_.settle();
  EXPECT_TRUE(ended_);
  for (const auto& request : fake_->requests())
    EXPECT_TRUE(request.cancelled) << request.query();
  // The service may still be in a callback of a request it was just told to cancel.
  std::vector<DnsSdRecord> records{ptr_record(9)};
  fake_->answer(before[0], 0, records);
  const auto instance = resolved(0);
  fake_->answer(before[1], 0, &instance);
  // A cancelled request's context is no longer known as alive, so the late answers above find
  // nothing to deliver to.
  EXPECT_FALSE(requests_->request_alive(before[0].asked.context));
  time_.settle();
}

TEST_F(NativeBrowseTask, MalformedRecordsAreSkipped) {
  std::vector<DnsSdRecord> records;
  auto other_owner = ptr_record(0);
  other_owner.owner = wide("_other._udp.local");
  records.push_back(other_owner);
  // A target must be one label in front of the service name; "a.iPad01" is two.
  auto deep = ptr_record(1);
  deep.target = wide("a.iPad01._tessaline._udp.local");
  records.push_back(deep);
  DnsSdRecord far_host;
  far_host.owner = wide("iPad04._tessaline._udp.local");
  far_host.type = platform::dns_sd_type_srv;
  far_host.target = wide("iPad04.example.com"); // a host multicast DNS refuses as well
  far_host.port = 49152;
  records.push_back(far_host);
  DnsSdRecord address;
  address.owner = wide("iPad02-host.example");
  address.type = platform::dns_sd_type_a;
  records.push_back(address);
  DnsSdRecord crowded;
  crowded.owner = wide("iPad03._tessaline._udp.local");
  crowded.type = platform::dns_sd_type_txt;
  crowded.strings = {"v=1", "id=AAECAwQFBgcICQoLDA0ODw=="};
  // With the two strings above this makes 129, and the record is skipped as a whole rather than
  // cut short.
  for (int key = 0; key < 127; ++key)
    crowded.strings.push_back(fmt::format("k{}=1", key));
  records.push_back(crowded);
  answer_browse(records);
  const auto seen = batches();
  ASSERT_EQ(seen.size(), 1u);
  // The answer still produces a batch, just an empty one, and no resolve starts because neither
  // PTR record was accepted.
  EXPECT_EQ(seen[0].size(), 0u);
  EXPECT_TRUE(fake_->open(false).empty());
}

} // namespace
} // namespace tessaline::wireless
