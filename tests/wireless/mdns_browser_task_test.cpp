// The multicast browser on virtual time. Its sockets are real but stay on loopback: the queries go to a socket of
// the test instead of the multicast group, and the "responder" sends unicast from 127.0.0.x.
#include "wireless/mdns_browser_task.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <ostream>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "support/virtual_time.hpp"
#include "tests/wireless/mdns_test_messages.hpp"
#include "wireless/discovery/mdns_query.hpp"

namespace tessaline::wireless {
namespace {

using namespace std::chrono_literals;
using asio::ip::udp;
using discovery::DnsName;
using discovery::InterfaceReport;
using discovery::IpAddress;
using discovery::NetworkInterface;
using discovery::RecordCache;
using discovery::SocketAddress;
using discovery::SocketResult;

const DnsName production{{"_tessaline", "_udp", "local"}};
// Its first label begins with the whole production label, so comparing only the beginning of names
// would mix the two services up.
const DnsName lab{{"_tessalinelab", "_udp", "local"}};
// The browser's interface: its subnet holds the responder's 127.0.0.9 but not 127.0.1.9.
const NetworkInterface loopback{SocketAddress::v4(IpAddress::v4(127, 0, 0, 1), 0), 24, 1, 0};

udp::endpoint at(const char* address, std::uint16_t port) { return {asio::ip::make_address(address), port}; }

// Port 0 lets the system choose a free port. Each step runs only if the ones before it succeeded,
// so the first error is the one returned.
SocketResult loopback_socket(const asio::any_io_executor& executor, udp::endpoint bind_to = at("127.0.0.1", 0)) {
  udp::socket socket(executor);
  std::error_code error;
  socket.open(udp::v4(), error);
  if (!error)
    socket.set_option(udp::socket::reuse_address(true), error);
  if (!error)
    socket.bind(bind_to, error);
  // Lets `queries()` empty the collector: a read with nothing waiting returns an error instead of
  // blocking the test.
  if (!error)
    socket.non_blocking(true, error);
  if (error)
    return std::unexpected(error);
  return socket;
}

using Messages = std::vector<std::vector<std::uint8_t>>;

// The result is dereferenced unchecked, so `service` must be a name that can be encoded.
std::vector<std::uint8_t> ptr_query(const DnsName& service) {
  return *discovery::encode_mdns_query(service, discovery::RecordType::ptr);
}

// Runs one browser and plays everything around it. `start()` hands it the sockets and channels,
// `queries()` and `reports()` take out what it has sent since they were last called, and
// `deliver()` plays the responder. Both reading methods empty their source, so a test has to
// discard the start-up traffic before it can check what a later step caused.
class MdnsBrowserTask : public ::testing::Test {
protected:
  ~MdnsBrowserTask() override {
    // Nobody receives the reports any more: the browser ends, and with it every wait it had.
    reports_.reset();
    // The browser has to finish here, while the members still exist: its socket openers hold
    // `this`.
    time_.settle();
    EXPECT_TRUE(!started_ || ended_);
  }

  // Starts the browser for `service`; `query` is the socket it is handed (by default a working one).
  void start(const DnsName& service = production, std::optional<std::error_code> query_error = std::nullopt) {
    // The two channels run in opposite directions: the fixture keeps the receiving end of the
    // reports and the sending end of the record batches.
    auto [report_sender, report_receiver] = channels::bounded<InterfaceReport>(64);
    reports_.emplace(std::move(report_receiver));
    auto [batch_sender, batch_receiver] = channels::bounded<RecordCache>(record_batch_capacity);
    batches_.emplace(std::move(batch_sender));
    // A `query_error` takes the place of the socket, as if opening it had failed before the
    // browser started.
    InterfaceSockets sockets{query_error ? SocketResult(std::unexpected(*query_error)) : open_query(),
                             discovery::from_endpoint(collector_.local_endpoint()),
                             loopback,
                             std::nullopt,
                             std::move(batch_receiver),
                             refresh_,
                             MdnsSocketOpeners{[this](auto&, auto&) { return reopen_query(); },
                                               [this](auto&, auto&) { return open_listener(); }}};
    // The completion handler runs when the browser returns and also when it throws, so `ended_`
    // says only that it is over.
    asio::co_spawn(io_, run_mdns_browser(service, std::move(sockets), std::move(report_sender), clock_),
                   [this](std::exception_ptr) { ended_ = true; });
    started_ = true;
    // The first pass is done when `start()` returns, which is why tests can read its query and
    // report straight away.
    time_.settle();
  }

  SocketResult open_query() {
    auto socket = loopback_socket(io_.get_executor());
    // Each opening gets a new port, so the endpoint is noted again every time for the replies that
    // tests send to it.
    if (socket)
      query_endpoint_ = socket->local_endpoint();
    return socket;
  }
  SocketResult reopen_query() {
    ++query_reopens_;
    // One outcome is used up per call. An error is returned as it is; an empty code or an empty
    // queue goes on to open a real socket.
    if (!query_outcomes_.empty()) {
      auto outcome = query_outcomes_.front();
      query_outcomes_.pop_front();
      if (outcome)
        return std::unexpected(outcome);
    }
    return open_query();
  }
  SocketResult open_listener() {
    // Noted before the outcome is decided, so failed attempts are listed too, as time since the
    // start.
    listener_attempts_.push_back(time_.now() - start_);
    if (listener_fails_)
      return std::unexpected(std::make_error_code(std::errc::address_in_use));
    auto socket = loopback_socket(io_.get_executor());
    if (socket)
      listener_endpoint_ = socket->local_endpoint();
    return socket;
  }

  // The queries that reached the query destination since the last call.
  Messages queries() {
    Messages seen;
    std::vector<std::uint8_t> buffer(9000);
    // Ends at the first error, which for this non-blocking socket is normally that nothing is
    // waiting.
    for (;;) {
      std::error_code error;
      const auto size = collector_.receive(asio::buffer(buffer), 0, error);
      if (error)
        return seen;
      seen.emplace_back(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size));
    }
  }

  std::vector<InterfaceReport> reports() {
    std::vector<InterfaceReport> seen;
    while (auto report = reports_->try_recv())
      seen.push_back(std::move(*report));
    return seen;
  }

  // Sends `message` from `from` to `to` and lets the browser read it.
  void deliver(const std::vector<std::uint8_t>& message, udp::endpoint from, udp::endpoint to) {
    auto sender = loopback_socket(io_.get_executor(), from);
    ASSERT_TRUE(sender) << sender.error().message();
    sender->send_to(asio::buffer(message), to);
    time_.settle();
  }

  // The order of the members matters: `time_` and `collector_` are built from `io_`, and `start_`
  // reads `clock_`. Being first, `io_` is also destroyed last, after the sockets that use it.
  asio::io_context io_;
  ManualClock clock_;
  VirtualTime time_{io_, clock_};
  VirtualTime::TimePoint start_ = clock_.steady_now();
  udp::socket collector_ = std::move(*loopback_socket(io_.get_executor()));
  channels::Notify refresh_;
  std::optional<channels::Receiver<InterfaceReport>> reports_;
  std::optional<channels::Sender<RecordCache>> batches_;
  udp::endpoint query_endpoint_;
  udp::endpoint listener_endpoint_;
  std::deque<std::error_code> query_outcomes_; // errors for the next reopenings; empty or {} means success
  // Counts every call of the opener, including the refused ones.
  int query_reopens_ = 0;
  bool listener_fails_ = false;
  std::vector<VirtualTime::Duration> listener_attempts_;
  bool started_ = false;
  bool ended_ = false;
};

TEST_F(MdnsBrowserTask, AsksForThePtrRecordsAtStartAndEveryTwoSeconds) {
  start();
  EXPECT_EQ(queries(), Messages{ptr_query(production)});
  const auto first = reports();
  ASSERT_EQ(first.size(), 1u); // the first pass always reports, even with nothing found
  EXPECT_TRUE(first[0].services.empty());
  EXPECT_FALSE(first[0].access_denied);
  EXPECT_EQ(first[0].interface, loopback);

  // Stopping 1 ms short and then taking that last step pins the interval to exactly two seconds.
  ASSERT_TRUE(time_.advance(1999ms));
  EXPECT_TRUE(queries().empty());
  ASSERT_TRUE(time_.advance(1ms));
  EXPECT_EQ(queries(), Messages{ptr_query(production)});
  ASSERT_TRUE(time_.advance(2s));
  EXPECT_EQ(queries(), Messages{ptr_query(production)});
  // Two further cycles found nothing new, so neither of them reported.
  EXPECT_TRUE(reports().empty());
}

TEST_F(MdnsBrowserTask, ListenerIsRetriedAfterTwoFourEightAndSixteenSeconds) {
  listener_fails_ = true;
  start();
  ASSERT_TRUE(time_.advance(47s));
  // The waits are 2, 4, 8 and 16 s and then stay at 16: 2 + 4 = 6, + 8 = 14, + 16 = 30, + 16 = 46.
  // The next attempt would be at 62 s, past the 47 s that the test runs.
  EXPECT_EQ(listener_attempts_, (std::vector<VirtualTime::Duration>{0s, 2s, 6s, 14s, 30s, 46s}));
}

TEST_F(MdnsBrowserTask, ListenerOnceOpenIsNotOpenedAgain) {
  listener_fails_ = true;
  start();
  ASSERT_TRUE(time_.advance(2s));
  // Nothing happens at once: the browser still waits out its 4 s before it tries again.
  listener_fails_ = false;
  ASSERT_TRUE(time_.advance(4s)); // the third attempt, at 6 s, opens it
  ASSERT_TRUE(time_.advance(30s));
  // If the retries had gone on, the 36 s would also show attempts at 14 and 30 s.
  EXPECT_EQ(listener_attempts_, (std::vector<VirtualTime::Duration>{0s, 2s, 6s}));
}

TEST_F(MdnsBrowserTask, AccessDeniedIsReportedUntilASendSucceeds) {
  // Handed a refused socket, the first full cycle opens it again at once: refused again.
  query_outcomes_ = {std::make_error_code(std::errc::permission_denied),
                     std::make_error_code(std::errc::permission_denied)};
  // The error passed here is separate from the queue. The two queued refusals serve the reopening
  // during start and the one at 2 s; the third, at 4 s, finds the queue empty and succeeds.
  start(production, std::make_error_code(std::errc::permission_denied));
  EXPECT_EQ(query_reopens_, 1);
  auto seen = reports();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].access_denied);
  EXPECT_TRUE(queries().empty());

  ASSERT_TRUE(time_.advance(2s)); // refused once more: nothing changes, nothing is reported
  EXPECT_EQ(query_reopens_, 2);
  EXPECT_TRUE(reports().empty());

  ASSERT_TRUE(time_.advance(2s)); // opened and sent
  EXPECT_EQ(query_reopens_, 3);
  EXPECT_EQ(queries(), Messages{ptr_query(production)});
  // The services are still none; the change of `access_denied` alone is enough for a new report.
  seen = reports();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].access_denied);
}

TEST_F(MdnsBrowserTask, OtherSocketErrorsDoNotCountAsAccessDenied) {
  // The single queued error is used up during start, so the reopening at 2 s works and sends the
  // first query to arrive.
  query_outcomes_ = {std::make_error_code(std::errc::address_not_available)};
  start(production, std::make_error_code(std::errc::address_not_available));
  const auto seen = reports();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].access_denied);
  ASSERT_TRUE(time_.advance(2s));
  EXPECT_EQ(queries(), Messages{ptr_query(production)});
}

// One answer sent to one of the browser's two sockets. `address` and `port` are the sender's, and
// `taken` says whether the answer must lead to a report.
struct SourceCase {
  const char* name;
  bool to_listener; // else the query socket, which gets unicast replies
  const char* address;
  std::uint16_t port;
  bool taken;
};
// A failing case names itself rather than dumping its bytes.
void PrintTo(const SourceCase& c, std::ostream* out) { *out << c.name; }

class MdnsBrowserSources : public MdnsBrowserTask, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(MdnsBrowserSources, TakeAnswersOnlyFromTheMdnsPortOnTheLink) {
  const auto& c = GetParam();
  start();
  // Takes the empty start-up report away, so that any later report comes from the delivered
  // answer.
  ASSERT_EQ(reports().size(), 1u);
  deliver(testing::ipad_answer("_tessaline", "iPad"), at(c.address, c.port),
          c.to_listener ? listener_endpoint_ : query_endpoint_);
  const auto seen = reports();
  if (!c.taken) {
    EXPECT_TRUE(seen.empty());
    return;
  }
  ASSERT_EQ(seen.size(), 1u);
  ASSERT_EQ(seen[0].services.size(), 1u);
  EXPECT_EQ(seen[0].services[0].model, "iPad14,5");
  EXPECT_EQ(discovery::to_string(seen[0].services[0].endpoints.at(0).remote), "10.0.0.9:49152");
}

// Both sockets go through the same four senders: the right one, the ports just below and above
// 5353, and an address off the link. The names become test names, so they must be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, MdnsBrowserSources,
                         ::testing::Values(SourceCase{"ListenerFromTheLink", true, "127.0.0.9", 5353, true},
                                           SourceCase{"ListenerFromPort5352", true, "127.0.0.9", 5352, false},
                                           SourceCase{"ListenerFromPort5354", true, "127.0.0.9", 5354, false},
                                           SourceCase{"ListenerFromOffTheLink", true, "127.0.1.9", 5353, false},
                                           SourceCase{"ReplyFromTheLink", false, "127.0.0.9", 5353, true},
                                           SourceCase{"ReplyFromPort5352", false, "127.0.0.9", 5352, false},
                                           SourceCase{"ReplyFromPort5354", false, "127.0.0.9", 5354, false},
                                           SourceCase{"ReplyFromOffTheLink", false, "127.0.1.9", 5353, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MdnsBrowserTask, AnUnchangedAnswerSendsNoNewReport) {
  start();
  (void)reports();
  deliver(testing::ipad_answer("_tessaline", "iPad"), at("127.0.0.9", 5353), listener_endpoint_);
  ASSERT_EQ(reports().size(), 1u);
  // The same answer again, followed by a full cycle: neither may cause a report, because the known
  // services stay the same.
  deliver(testing::ipad_answer("_tessaline", "iPad"), at("127.0.0.9", 5353), listener_endpoint_);
  ASSERT_TRUE(time_.advance(2s));
  EXPECT_TRUE(reports().empty());
}

TEST_F(MdnsBrowserTask, AServiceThatFallsSilentIsGoneAfterTenSeconds) {
  start();
  (void)reports();
  (void)queries();
  // The service lasts ten seconds from here, despite the 4500 passed along.
  deliver(testing::ipad_answer("_tessaline", "iPad", 4500), at("127.0.0.9", 5353), listener_endpoint_);
  ASSERT_EQ(reports().at(0).services.size(), 1u);

  // Four seconds ahead of the PTR record's end the native browser is asked to browse again.
  ASSERT_TRUE(time_.advance(4s));
  EXPECT_FALSE(refresh_.poll());
  ASSERT_TRUE(time_.advance(2s));
  // At 6 s the mark of 10 - 4 = 6 is reached, so the request made since the last poll is found.
  EXPECT_TRUE(refresh_.poll());

  // 4 + 2 + 3.999 = 9.999 s: the service is still known, and the next millisecond removes it.
  ASSERT_TRUE(time_.advance(3999ms));
  EXPECT_TRUE(reports().empty());
  ASSERT_TRUE(time_.advance(1ms));
  const auto seen = reports();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].services.empty());
}

TEST_F(MdnsBrowserTask, AsksAgainForTheRecordsOfAKnownInstance) {
  start();
  (void)queries();
  deliver(testing::ipad_answer("_tessaline", "iPad"), at("127.0.0.9", 5353), listener_endpoint_);
  // Every tick asks for the address family the iPad has not announced.
  const DnsName instance{{"ipad", "_tessaline", "_udp", "local"}};
  // The iPad's records name this host. Their address is an IPv4 one, so the IPv6 address (AAAA) is
  // what remains to be asked for.
  const DnsName host{{"ipad-host", "local"}};
  const auto aaaa = *discovery::encode_mdns_query(host, discovery::RecordType::aaaa);
  ASSERT_TRUE(time_.advance(1999ms));
  // Three ticks fall before the two-second mark; a fourth coincides with the full cycle, which is
  // why its AAAA query comes up again below.
  EXPECT_EQ(queries(), (Messages{aaaa, aaaa, aaaa}));
  // A full cycle adds the service's PTR and the TXT of every instance known.
  ASSERT_TRUE(time_.advance(1ms));
  const auto txt = *discovery::encode_mdns_query(instance, discovery::RecordType::txt);
  // The lists are compared in order, so this also fixes the sequence: PTR, then TXT, then the
  // missing address.
  EXPECT_EQ(queries(), (Messages{ptr_query(production), txt, aaaa}));
}

// Both cases receive the same two answers; only the service browsed for differs, and with it the
// one endpoint that may be reported.
struct LabCase {
  const char* name;
  const DnsName* browsed;
  const char* reported; // endpoint of the one service reported
};

class MdnsBrowserServiceTypes : public MdnsBrowserTask, public ::testing::WithParamInterface<LabCase> {};

TEST_P(MdnsBrowserServiceTypes, KeepTheOtherTypesAnswersOut) {
  const auto& c = GetParam();
  start(*c.browsed);
  (void)reports();
  // The ports 1000 and 2000 tell the two services apart in the report, as both use the same
  // address.
  deliver(testing::ipad_answer("_tessaline", "Production", 120, 1000), at("127.0.0.9", 5353), listener_endpoint_);
  deliver(testing::ipad_answer("_tessalinelab", "Lab", 120, 2000), at("127.0.0.9", 5353), listener_endpoint_);
  const auto seen = reports();
  // Exactly one report: the answer for the other service type must not even cause one without
  // services.
  ASSERT_EQ(seen.size(), 1u);
  ASSERT_EQ(seen[0].services.size(), 1u);
  EXPECT_EQ(discovery::to_string(seen[0].services[0].endpoints.at(0).remote), c.reported);
  // Only the first query is compared, since queries about a known instance may follow it.
  EXPECT_EQ(queries().front(), ptr_query(*c.browsed));
}

INSTANTIATE_TEST_SUITE_P(Cases, MdnsBrowserServiceTypes,
                         ::testing::Values(LabCase{"Production", &production, "10.0.0.9:1000"},
                                           LabCase{"Lab", &lab, "10.0.0.9:2000"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MdnsBrowserTask, MergesTheNativeBrowsersBatches) {
  start();
  (void)reports();
  // The four kinds of record are linked by name: PTR, SRV and TXT share the instance, and the SRV
  // entry names the host under which the address is stored. All of them expire ten seconds from
  // now, so they are still valid when the browser merges them.
  RecordCache batch;
  const auto expiry = time_.now() + 10s;
  const DnsName instance{{"ipad", "_tessaline", "_udp", "local"}};
  const DnsName host{{"ipad-host", "local"}};
  batch.ptr[instance] = expiry;
  batch.srv[instance] = discovery::SrvEntry{host, 49152, expiry};
  discovery::ServiceTxt txt;
  txt.model = "iPad14,5";
  batch.txt[instance] = discovery::TxtEntry{txt, expiry};
  batch.addresses[discovery::AddressKey{host, IpAddress::v4(10, 0, 0, 9)}] = expiry;
  // Requires that the batch was really queued, so a full or closed channel fails here and not as a
  // missing report further down.
  ASSERT_EQ(batches_->try_send(batch), channels::TrySend::Sent);
  time_.settle();
  const auto seen = reports();
  ASSERT_EQ(seen.size(), 1u);
  ASSERT_EQ(seen[0].services.size(), 1u);

  // Without a native browser the batch channel closes; the browser goes on by itself.
  batches_.reset();
  ASSERT_TRUE(time_.advance(2s));
  EXPECT_EQ(queries().front(), ptr_query(production));
}

TEST_F(MdnsBrowserTask, EndsWhenNobodyReceivesItsReports) {
  start();
  // Dropping the receiver is the only signal to stop. No time is advanced, so the browser must
  // notice it without waiting for its next cycle.
  reports_.reset();
  time_.settle();
  EXPECT_TRUE(ended_);
}

} // namespace
} // namespace tessaline::wireless
