// The browser task of one service type on virtual time. Its multicast browsers get no sockets here (every open
// fails), so nothing is sent anywhere; iPads reach it through the scripted DNS-SD service instead, along the
// whole path: native browse, resolve, the interface's multicast browser, the merge, the snapshot.
#include "wireless/dns_sd_browser_task.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <asio/io_context.hpp>
#include <fmt/format.h>

#include "support/virtual_time.hpp"
#include "tests/support/fake_dns_sd_service.hpp"
#include "tests/support/log_capture.hpp"

namespace tessaline::wireless {
namespace {

using namespace std::chrono_literals;
using discovery::IpAddress;
using discovery::NetworkInterface;
using discovery::SocketAddress;
using platform::DnsSdInstance;
using platform::DnsSdRecord;
using tessaline::testing::FakeDnsSdService;
using tessaline::testing::LogCapture;

using tessaline::testing::wide;

NetworkInterface ipv4(std::uint8_t third, std::uint32_t index) {
  return NetworkInterface{SocketAddress::v4(IpAddress::v4(10, 0, third, 5), 0), 24, index, index};
}
NetworkInterface ipv6(std::uint32_t index) {
  // The bytes not named are zero, so with the 5 below this is fe80::5. The index also serves as
  // the address's scope.
  std::array<std::uint8_t, 16> bytes{0xfe, 0x80};
  bytes[15] = 5;
  return NetworkInterface{SocketAddress::v6(IpAddress::v6(bytes), 0, 0, index), 64, index, index};
}

// The ListingDenied case feeds this text in as the listing error and expects the access-denied
// flag from it, so its form matters, not just its wording.
std::string os_error(int code) { return fmt::format("{} (os error {})", std::strerror(code), code); }

// Runs one browser whose environment consists of lambdas that capture the fixture. They read the
// fields at each call, so a test can change the interfaces or the errors while the browser runs
// and see the effect at its next attempt.
class DnsSdBrowserTask : public ::testing::Test {
protected:
  // Ends the browser while the fields its lambdas use still exist. A test that has already called
  // stop() loses nothing, since the second call returns at once.
  ~DnsSdBrowserTask() override { stop(); }

  void start(std::string service_type = "_tessaline._udp") {
    BrowserEnvironment environment;
    environment.list_interfaces = [this]() -> Result<std::vector<NetworkInterface>> {
      // Counted before the error is looked at, so failed attempts are included.
      ++listings_;
      if (listing_error_)
        return fail(*listing_error_);
      return interfaces_;
    };
    environment.native = requests_;
    environment.openers.query = [this](auto&, const NetworkInterface& interface) -> discovery::SocketResult {
      // Noted before the refusal, so the list counts attempts to open, not open sockets.
      opened_for_.push_back(interface);
      return std::unexpected(query_error_);
    };
    environment.openers.listener = [this](auto&, auto&) -> discovery::SocketResult {
      // The exchange clears the flag, so only the first listener throws and the cycle that follows
      // gets the ordinary refusal.
      if (std::exchange(listener_throws_, false))
        throw std::runtime_error("listener broke");
      return std::unexpected(std::make_error_code(std::errc::address_in_use));
    };
    environment.clock = &clock_;
    handle_.emplace(spawn_browser(io_.get_executor(), std::move(service_type), std::move(environment)));
    // Lets the browser do its first work before the clock moves, so tests can look at logs,
    // browses and snapshots as soon as start() returns.
    time_.settle();
  }

  void stop() {
    if (!handle_)
      return;
    // Copied out first, because dropping the handle is the only request to stop, and the result
    // has to be read after that.
    auto ended = handle_->ended;
    handle_.reset();
    time_.settle();
    EXPECT_TRUE(ended.borrow());
    // Neither a browse (true) nor a resolve (false) may stay open once the browser has ended.
    EXPECT_TRUE(fake_->open(true).empty());
    EXPECT_TRUE(fake_->open(false).empty());
  }

  // The snapshot if a new version was published since the last look.
  std::optional<DiscoverySnapshot> new_snapshot() {
    if (!handle_->snapshots.poll())
      return std::nullopt;
    // Marks the version as seen, so a second call returns nothing until another is published.
    // Tests use this to show that exactly one snapshot came.
    return handle_->snapshots.borrow_and_update();
  }

  // An iPad announced through the native browse of `index`, resolved at 10.0.0.9 (or 10.0.1.9).
  void announce(std::uint32_t index = 4, std::uint8_t third = 0) {
    auto browses = fake_->open(true);
    auto browse = std::ranges::find_if(browses, [&](const auto& b) { return b.asked.interface_index == index; });
    // A failed ASSERT leaves only this function; the calling test goes on and fails at its own
    // checks.
    ASSERT_NE(browse, browses.end());
    const DnsSdRecord ptr = tessaline::testing::tessaline_pointer("iPad");
    std::vector<DnsSdRecord> records{ptr};
    fake_->answer(*browse, 0, records);
    // The resolve is asked for only once the browser has handled the pointer record, so it has to
    // run before the open resolves are read.
    time_.settle();
    auto resolves = fake_->open(false);
    ASSERT_FALSE(resolves.empty());
    DnsSdInstance instance;
    instance.name = ptr.target;
    instance.host = wide("ipad-host.local");
    instance.port = 49152;
    // The id is the same on every call, so answers on two links count as one iPad with two
    // endpoints.
    instance.txt = {"v=1", "id=AAECAwQFBgcICQoLDA0ODw==", "model=iPad14,5"};
    instance.ipv4 = std::array<std::uint8_t, 4>{10, 0, third, 9};
    fake_->answer(resolves.back(), 0, &instance);
    time_.settle();
  }

  // The order matters: time_ refers to io_ and clock_, and requests_ is built from fake_ and
  // clock_, so each must come after what it uses.
  asio::io_context io_;
  ManualClock clock_;
  VirtualTime time_{io_, clock_};
  std::shared_ptr<FakeDnsSdService> fake_ = std::make_shared<FakeDnsSdService>();
  std::shared_ptr<NativeRequests> requests_ = std::make_shared<NativeRequests>(fake_, clock_);
  std::vector<NetworkInterface> interfaces_{ipv4(0, 4)};
  std::optional<std::string> listing_error_;
  int listings_ = 0;
  // An error other than a denial, so by default the failing query sockets do not raise the
  // access-denied flag.
  std::error_code query_error_ = std::make_error_code(std::errc::address_not_available);
  bool listener_throws_ = false;
  std::vector<NetworkInterface> opened_for_;
  std::optional<BrowserHandle> handle_;
};

TEST_F(DnsSdBrowserTask, RunsAMulticastBrowserPerAddressAndANativeBrowsePerIndex) {
  // Two addresses share index 4 and get one native browse between them; index 0 gets none. Three
  // addresses therefore lead to six socket attempts but a single browse.
  interfaces_ = {ipv4(0, 4), ipv4(1, 0), ipv6(4)};
  start();
  // Each address gets its query socket as the cycle starts (and, refused here, asks again on its first tick).
  ASSERT_EQ(opened_for_.size(), 6u);
  for (const auto& interface : interfaces_)
    EXPECT_EQ(std::ranges::count(opened_for_, interface), 2) << debug_string(interface);
  const auto browses = fake_->open(true);
  ASSERT_EQ(browses.size(), 1u);
  EXPECT_EQ(browses[0].asked.interface_index, 4u);
}

TEST_F(DnsSdBrowserTask, PublishesTheMergedIpadsOfItsServiceType) {
  // Has to exist before start(), which already logs the line checked below.
  LogCapture log;
  start();
  EXPECT_EQ(log.lines(), std::vector<std::string>{"info [wifi] starting DNS-SD browser for _tessaline._udp"});
  announce();
  const auto snapshot = new_snapshot();
  ASSERT_TRUE(snapshot);
  ASSERT_EQ(snapshot->services.size(), 1u);
  const auto& ipad = snapshot->services[0];
  EXPECT_EQ(ipad.service_type, "_tessaline._udp");
  EXPECT_EQ(ipad.model, "iPad14,5");
  ASSERT_EQ(ipad.endpoints.size(), 1u);
  EXPECT_EQ(discovery::to_string(ipad.endpoints[0].remote), "10.0.0.9:49152");
  // The native answer names only the remote side; the local one is the address of the interface it
  // was browsed on.
  EXPECT_EQ(ipad.endpoints[0].local, interfaces_[0].local_addr);
  EXPECT_FALSE(snapshot->access_denied);
}

TEST_F(DnsSdBrowserTask, AnUnchangedAnswerPublishesNoNewVersion) {
  start();
  announce();
  // Also uses up the first version, so the last check sees only what the second announcement
  // publishes.
  ASSERT_TRUE(new_snapshot());
  ASSERT_TRUE(time_.advance(1s));
  announce(); // the same iPad again, its records renewed
  EXPECT_FALSE(new_snapshot());
}

TEST_F(DnsSdBrowserTask, AnIpadThatFallsSilentLeavesTheSnapshot) {
  start();
  announce();
  ASSERT_TRUE(new_snapshot());
  // No more answers: its records, at most 10 s old, run out.
  ASSERT_TRUE(time_.advance(9500ms));
  EXPECT_FALSE(new_snapshot());
  // announce() does not move the clock, so this makes exactly 10 s since the answer: at 9.5 s the
  // iPad was still listed, now it is gone.
  ASSERT_TRUE(time_.advance(500ms));
  const auto snapshot = new_snapshot();
  ASSERT_TRUE(snapshot);
  EXPECT_TRUE(snapshot->services.empty());
}

TEST_F(DnsSdBrowserTask, ALinkGoingDownPublishesOneEmptySnapshotAndStartsOver) {
  interfaces_ = {ipv4(0, 4), ipv4(1, 5)};
  start();
  announce(4, 0);
  announce(5, 1);
  auto snapshot = new_snapshot();
  ASSERT_TRUE(snapshot);
  ASSERT_EQ(snapshot->services.size(), 1u);
  EXPECT_EQ(snapshot->services[0].endpoints.size(), 2u);

  // The interfaces are listed every 2 s, so one advance of that length is enough for the loss to
  // be noticed.
  interfaces_ = {ipv4(1, 5)};
  ASSERT_TRUE(time_.advance(2s));
  snapshot = new_snapshot();
  ASSERT_TRUE(snapshot);
  // The iPad was also reachable over the link that stays, yet the whole list is emptied, not just
  // the lost endpoint.
  EXPECT_TRUE(snapshot->services.empty());
  EXPECT_FALSE(new_snapshot());
  // The new cycle browses the remaining link only, and finds the iPad there again.
  const auto browses = fake_->open(true);
  ASSERT_EQ(browses.size(), 1u);
  EXPECT_EQ(browses[0].asked.interface_index, 5u);
  announce(5, 1);
  snapshot = new_snapshot();
  ASSERT_TRUE(snapshot);
  ASSERT_EQ(snapshot->services.size(), 1u);
  EXPECT_EQ(snapshot->services[0].endpoints.size(), 1u);
}

TEST_F(DnsSdBrowserTask, UnchangedInterfacesKeepTheCycleRunning) {
  start();
  const auto first = fake_->browses().size();
  ASSERT_TRUE(time_.advance(10s));
  EXPECT_EQ(listings_, 6); // at start, then every 2 s
  // A cycle that finds nothing publishes nothing, the first one included.
  EXPECT_FALSE(new_snapshot());
  // Only the native browse's own tick renews nothing while its browse is open.
  EXPECT_EQ(fake_->browses().size(), first);
}

TEST_F(DnsSdBrowserTask, ASignalStartsOverWithAnEmptySnapshot) {
  start();
  handle_->signal.notify_one();
  time_.settle();
  const auto snapshot = new_snapshot(); // published even though the last one was empty too
  ASSERT_TRUE(snapshot);
  EXPECT_TRUE(snapshot->services.empty());
  const auto browses = fake_->browses();
  // browses() keeps cancelled requests too, unlike open(true), so two entries mean the old browse
  // and its replacement.
  ASSERT_EQ(browses.size(), 2u);
  EXPECT_TRUE(browses[0].cancelled);
}

TEST_F(DnsSdBrowserTask, AnInterfaceTaskThatEndsStartsTheCycleOverAtTheNextTick) {
  listener_throws_ = true;
  start();
  // The ended task goes unnoticed at first; it is the check 2 s later that starts the cycle over.
  EXPECT_FALSE(new_snapshot());
  ASSERT_TRUE(time_.advance(2s));
  ASSERT_TRUE(new_snapshot());
  EXPECT_EQ(fake_->browses().size(), 2u);
}

TEST_F(DnsSdBrowserTask, EveryInterfaceDeniedGivesTheAccessDeniedFlag) {
  interfaces_ = {ipv4(0, 4), ipv4(1, 5)};
  // The listeners still fail with address_in_use, so the flag rests on the query sockets alone.
  query_error_ = std::make_error_code(std::errc::permission_denied);
  start();
  // The list is as empty as before, so the flag alone is enough to publish a new version.
  const auto snapshot = new_snapshot();
  ASSERT_TRUE(snapshot);
  EXPECT_TRUE(snapshot->access_denied);
  EXPECT_TRUE(snapshot->services.empty());
}

// One way for an attempt to fail. Without a listing_error the listing works, and the failure has
// to come from the service type itself.
struct FailureCase {
  const char* name;
  const char* service_type;
  std::optional<std::string> listing_error;
  std::string logged;
  bool access_denied;
};

class DnsSdBrowserFailures : public DnsSdBrowserTask, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DnsSdBrowserFailures, AreLoggedPublishedAndRetriedEveryTwoSeconds) {
  const auto& c = GetParam();
  LogCapture log;
  listing_error_ = c.listing_error;
  start(c.service_type);
  const auto warning = "warning [wifi] discovery failed for " + std::string(c.service_type) + ": " + c.logged;
  const auto start_line = "info [wifi] starting DNS-SD browser for " + std::string(c.service_type);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{start_line, warning}));
  // Takes the first attempt's version, so the check at the end can only be met by the second
  // attempt.
  auto snapshot = new_snapshot();
  ASSERT_TRUE(snapshot);
  EXPECT_TRUE(snapshot->services.empty());
  EXPECT_EQ(snapshot->access_denied, c.access_denied);

  // Stops 1 ms short of the 2 s wait to show that no retry comes early; the next millisecond
  // brings it.
  ASSERT_TRUE(time_.advance(1999ms));
  EXPECT_EQ(log.lines().size(), 2u);
  ASSERT_TRUE(time_.advance(1ms));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{start_line, warning, start_line, warning}));
  EXPECT_TRUE(new_snapshot()); // a new version every attempt
}

// Both listing cases fail at the same step and differ only in their text, and only the EACCES one
// is published as access denied.
INSTANTIATE_TEST_SUITE_P(
    Cases, DnsSdBrowserFailures,
    ::testing::Values(FailureCase{"InvalidServiceType", "_tessaline._tcp", std::nullopt,
                                  "expected a DNS-SD UDP service type", false},
                      FailureCase{"ListingDenied", "_tessaline._udp", os_error(EACCES), os_error(EACCES), true},
                      FailureCase{"ListingFailed", "_tessaline._udp", "network adapters changed during enumeration",
                                  "network adapters changed during enumeration", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DnsSdBrowserTask, ASignalAfterAFailureTriesAgainAtOnce) {
  listing_error_ = "network adapters changed during enumeration";
  start();
  // Cleared before the signal, because the new attempt lists the interfaces straight away and
  // would otherwise fail again.
  listing_error_.reset();
  handle_->signal.notify_one();
  time_.settle();
  // The failed attempt and the signalled one; the clock has not moved, so this is not the 2 s
  // retry.
  EXPECT_EQ(listings_, 2);
  EXPECT_EQ(fake_->open(true).size(), 1u);
}

TEST_F(DnsSdBrowserTask, StoppingWhileWaitingAfterAFailureEndsWithoutAnotherAttempt) {
  listing_error_ = os_error(EACCES);
  start();
  stop();
  // Long enough for five retries at 2 s each, had the wait outlived the handle.
  ASSERT_TRUE(time_.advance(10s));
  EXPECT_EQ(listings_, 1);
}

TEST_F(DnsSdBrowserTask, StoppingEndsEveryInterfaceTask) {
  interfaces_ = {ipv4(0, 4), ipv4(1, 5)};
  start();
  // Only the first link gets an answer, so the stop meets one interface that has found an iPad and
  // one still waiting.
  announce(4, 0);
  stop(); // checks that every request of the native browses was cancelled
  // Goes through every request made, not just the open ones; one that has already ended needs no
  // cancelling, so either mark will do.
  for (const auto& request : fake_->requests())
    EXPECT_TRUE(request.cancelled || request.ended);
}

} // namespace
} // namespace tessaline::wireless
