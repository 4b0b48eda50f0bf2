/*
 * Runs the USB multiplexer client against a scripted service on a local TCP socket and checks what
 * it sends, what it makes of the reply, and when it gives up. Client and service are coroutines on
 * one io_context, so nothing moves unless the test runs that context. A test scripts the service
 * first, starts the client call, then inspects the result together with the bytes the service
 * recorded. Tests about limits also move a manual clock; in the others it stands still, so no
 * limit can pass there.
 */
#include "transport/usb/usbmux_client.hpp"

#include <gtest/gtest.h>

#include <optional>

#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>

#include "support/time_limit.hpp"
#include "support/virtual_time.hpp"
#include "tests/transport/usb/usb_test_support.hpp"
#include "transport/usb/usbmux_packet.hpp"

namespace tessaline::usb {
namespace {

using namespace std::chrono_literals;
using asio::ip::tcp;
using testing::run_until_done;
using testing::use_tuple;

// The timeout tests below step the clock by literal amounts, 1999 ms and then 1 ms, so a changed
// default has to stop the build here rather than surface as puzzling failures there.
static_assert(UsbMuxLimits{}.connect == 2000ms && UsbMuxLimits{}.reply == 2000ms);

// The real limits on a virtual clock: an exchange can only time out when a test moves the clock to its limit.
const UsbMuxLimits limits{};

// One scripted connection of a multiplexer service: takes one request, answers with `reply` as raw bytes,
// then holds the connection until the client closes it.
// A client's whole request, header and body; none when the client went before it was whole.
asio::awaitable<std::optional<std::vector<std::uint8_t>>> read_request(tcp::socket& socket) {
  std::array<std::uint8_t, 16> head{};
  auto [head_error, head_read] = co_await asio::async_read(socket, asio::buffer(head), use_tuple);
  if (head_error)
    co_return std::nullopt;
  // The header's length counts the header itself: a request announcing 300 bytes has 284 more to
  // read after these 16. The buffer is therefore sized to the full length and the body is read in
  // behind the copied header.
  const auto header = decode_usbmux_header(head);
  std::vector<std::uint8_t> request(head.begin(), head.end());
  request.resize(header.length);
  auto [body_error, body_read] =
      co_await asio::async_read(socket, asio::buffer(request.data() + 16, header.length - 16), use_tuple);
  if (body_error)
    co_return std::nullopt;
  co_return request;
}

// The two timers serve as events. Cancelling a timer wakes only waits that have already begun, so
// each event is paired with state that a later waiter checks first: a non-empty request, or
// client_closed. The object must outlive the coroutines spawned from it, since they write their
// findings into its members.
struct FakeService {
  explicit FakeService(asio::io_context& io)
      : acceptor(testing::make_listener(io)), request_event(io, asio::steady_timer::time_point::max()),
        closed_event(io, asio::steady_timer::time_point::max()) {}

  tcp::endpoint address() const { return acceptor.local_endpoint(); }

  void answer(asio::io_context& io, std::vector<std::uint8_t> reply, bool close_after_reply = false) {
    asio::co_spawn(io, serve(std::move(reply), close_after_reply), asio::detached);
  }

  // The request body, parsed by Python's plistlib into JSON.
  std::string request_json() const {
    // Needs a request that was taken whole, because the first 16 bytes are skipped as the header.
    return testing::plistlib_json(
        std::string_view(reinterpret_cast<const char*>(request.data()) + 16, request.size() - 16));
  }

  // The reply is taken by value so that it lives in the coroutine's frame for as long as the write
  // needs it. An empty reply writes no bytes, and the service then sits in the read loop, which to
  // the client is a service that accepted the request and stays silent.
  asio::awaitable<void> serve(std::vector<std::uint8_t> reply, bool close_after_reply) {
    auto [accept_error, socket] = co_await acceptor.async_accept(use_tuple);
    if (accept_error)
      co_return;
    auto whole = co_await read_request(socket);
    if (!whole)
      co_return;
    // Stored before the event is cancelled, so whoever wakes or arrives later finds the request in
    // place.
    request = std::move(*whole);
    request_event.cancel();
    co_await asio::async_write(socket, asio::buffer(reply), use_tuple);
    // Leaving here destroys the socket and so ends the stream right after the reply. This path
    // does not set client_closed or cancel closed_event, so a test that asks for it must not wait
    // for the client's close.
    if (close_after_reply)
      co_return;
    std::array<std::uint8_t, 256> sink{};
    for (;;) {
      // The end of the stream and a reset both arrive as an error, and either one counts as the
      // client having closed.
      auto [error, count] = co_await socket.async_read_some(asio::buffer(sink), use_tuple);
      if (error)
        break;
      // Whatever the client sends after its request is tunnel traffic. Only the first count bytes
      // of the sink are fresh; the rest is left from earlier reads.
      tunnel_bytes.insert(tunnel_bytes.end(), sink.begin(), sink.begin() + static_cast<std::ptrdiff_t>(count));
    }
    client_closed = true;
    closed_event.cancel();
  }

  // Once the whole request is in, the client is reading the reply.
  asio::awaitable<bool> wait_until_request() {
    // Without this check a caller arriving after the request would wait on a timer that nobody
    // cancels again.
    if (request.empty())
      co_await request_event.async_wait(use_tuple);
    co_return true;
  }

  asio::awaitable<void> wait_until_client_closed() {
    if (!client_closed)
      co_await closed_event.async_wait(use_tuple);
  }

  tcp::acceptor acceptor;
  std::vector<std::uint8_t> request;
  std::vector<std::uint8_t> tunnel_bytes;
  bool client_closed = false;
  // These never expire: cancelled once the request is in, and once the client has closed the connection.
  asio::steady_timer request_event;
  asio::steady_timer closed_event;
};

// Yields a header with no body behind it, whatever length it announces. That lets a case announce
// an impossible size, or promise a body that never comes.
std::vector<std::uint8_t> raw_header(std::uint32_t length, std::uint32_t message) {
  const auto head = encode_usbmux_header(UsbMuxHeader{length, 1, message, 1});
  return {head.begin(), head.end()};
}

std::vector<std::uint8_t> reply_packet(std::string_view xml_dict) {
  const std::string body =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + std::string(xml_dict) + "\n</plist>\n";
  return encode_usbmux_packet(7, body);
}

struct ReplyCase {
  std::string name;
  std::vector<std::uint8_t> reply; // empty: the service stays silent
  std::string error;               // display text
  UsbErrorKind kind;
};

void PrintTo(const ReplyCase& c, std::ostream* out) { *out << c.name; }

// Pads the text with spaces after the closing tag, where XML allows white space, until header and
// body together are exactly the largest permitted packet. The case announcing 1048577 bytes covers
// the other side of that limit.
std::vector<std::uint8_t> exactly_one_mebibyte_reply() {
  std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict/>\n</plist>\n";
  body.resize(usbmux_max_packet_length - usbmux_header_size, ' ');
  return encode_usbmux_packet(1, body);
}

// The sizes sit on the edges of the check: 15 is one less than the header alone, while 16 is a
// valid packet whose empty body then fails as a plist. In body_never_completes the header promises
// 100 bytes and only 16 arrive, so the client waits for the other 84 until its limit.
std::vector<ReplyCase> reply_cases() {
  return {
      {"length_15", raw_header(15, 8), "USB: invalid usbmux packet size 15", UsbErrorKind::UsbMux},
      {"length_1048577", raw_header(1'048'577, 8), "USB: invalid usbmux packet size 1048577", UsbErrorKind::UsbMux},
      {"empty_body", raw_header(16, 8), "USB: invalid plist", UsbErrorKind::UsbMux},
      // Only a header arrives; the body is never read, or this would be a timeout.
      {"message_type_1", raw_header(200, 1), "USB: unexpected usbmux packet type 1", UsbErrorKind::UsbMux},
      {"not_a_plist", encode_usbmux_packet(1, std::string_view("not a property list")), "USB: invalid plist",
       UsbErrorKind::UsbMux},
      {"silent", {}, "USB: Apple Mobile Device Service response timed out", UsbErrorKind::UsbMux},
      {"body_never_completes", raw_header(100, 8), "USB: Apple Mobile Device Service response timed out",
       UsbErrorKind::UsbMux},
      {"list_not_array", reply_packet("<dict><key>DeviceList</key><string/></dict>"), "USB: invalid device list",
       UsbErrorKind::UsbMux},
  };
}

class UsbMuxListReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(UsbMuxListReply, FailsWithItsMessage) {
  const auto& c = GetParam();
  ManualClock clock;
  asio::io_context io;
  VirtualTime time(io, clock);
  FakeService service(io);
  // A case without reply bytes runs the same service with nothing to write, so the client's
  // request is still taken and recorded.
  if (!c.reply.empty()) {
    service.answer(io, c.reply);
  } else {
    asio::co_spawn(io, service.serve({}, false), asio::detached);
  }
  // Holds the result of the spawned call, so the test can look between clock steps whether the
  // call has ended yet.
  testing::Pending<UsbResult<std::vector<UsbDeviceEntry>>> pending(io);
  asio::co_spawn(io, testing::keep_result(list_usb_devices(service.address(), limits, clock), pending), asio::detached);
  // The clock may move only after this point. With the request in, connecting and sending are
  // over, and the time added below counts against the reply's limit alone.
  ASSERT_TRUE(run_until_done(io, service.wait_until_request()));
  if (c.error.ends_with("timed out")) {
    // The reply gets exactly its limit.
    time.advance_past_limits(1'999ms);
    // At 1999 ms the call must still be running; the next millisecond completes the 2000 ms limit.
    // Checking both sides catches a limit that fires early as well as one that fires late.
    EXPECT_FALSE(pending.value);
    time.advance_past_limits(1ms);
  }
  auto listed = run_until_done(io, pending.wait());
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().display(), c.error);
  EXPECT_EQ(listed.error().kind, c.kind);
}

INSTANTIATE_TEST_SUITE_P(Cases, UsbMuxListReply, ::testing::ValuesIn(reply_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(UsbMuxList, AStreamEndingInsideTheReplyIsEarlyEof) {
  ManualClock clock;
  asio::io_context io;
  FakeService service(io);
  // The header announces 100 bytes, but the stream ends after 10 of the header's own 16. That is
  // reported as an Io error, apart from the UsbMux kind used for replies that are malformed or
  // late.
  auto cut = raw_header(100, 8);
  cut.resize(10);
  service.answer(io, cut, true);
  auto listed = run_until_done(io, list_usb_devices(service.address(), limits, clock));
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), (UsbError{UsbErrorKind::Io, "early eof", 0}));
  EXPECT_EQ(listed.error().display(), "io: early eof");
}

TEST(UsbMuxList, SendsTheListingRequestAndReadsAMaximalReply) {
  ManualClock clock;
  asio::io_context io;
  FakeService service(io);
  service.answer(io, exactly_one_mebibyte_reply());
  auto listed = run_until_done(io, list_usb_devices(service.address(), limits, clock));
  ASSERT_TRUE(listed) << listed.error().display();
  // The reply holds an empty dictionary with no DeviceList at all, and this counts as no devices
  // rather than as an error.
  EXPECT_TRUE(listed->empty());

  const auto header = decode_usbmux_header(std::span<const std::uint8_t, 16>(service.request.data(), 16));
  // The announced length must equal the number of bytes recorded, header included.
  EXPECT_EQ(header, (UsbMuxHeader{static_cast<std::uint32_t>(service.request.size()), 1, 8, 1}));
  EXPECT_EQ(service.request_json(),
            R"({"MessageType":"ListDevices","ClientVersionString":"Tessaline 0.1","ProgName":"tessaline-app",)"
            R"("kLibUSBMuxVersion":3})");
}

TEST(UsbMuxList, ReadsABinaryReplyMadeByPlistutil) {
  testing::TempDir dir;
  // The binary form is made from the XML fixture while the test runs, so plistutil has to be
  // installed, and both forms describe the same two devices.
  const auto binary = dir.path() / "device_list.bplist";
  testing::run_program(
      {"plistutil", "-i", testing::fixture("device_list.xml").string(), "-o", binary.string(), "-f", "bin"});
  ManualClock clock;
  asio::io_context io;
  FakeService service(io);
  service.answer(io, encode_usbmux_packet(1, std::span<const std::uint8_t>(testing::read_file(binary))));
  auto listed = run_until_done(io, list_usb_devices(service.address(), limits, clock));
  ASSERT_TRUE(listed) << listed.error().display();
  ASSERT_EQ(listed->size(), 2U);
  EXPECT_EQ((*listed)[0], (UsbDeviceEntry{usb_device_key("00008103-000A1B2C3D4E5F60"), 7}));
  // 4294967295 is the largest unsigned 32-bit value; an id read as a signed 32-bit number would
  // not survive this.
  EXPECT_EQ((*listed)[1].device_id, 4294967295U);
}

TEST(UsbMuxList, ABinaryReplyWithARepeatedKeyIsAnInvalidList) {
  testing::TempDir dir;
  const auto binary = dir.path() / "duplicate.bplist";
  testing::run_program({"python3", testing::fixture("duplicate_key_bplist.py").string(), binary.string()});
  ManualClock clock;
  asio::io_context io;
  FakeService service(io);
  service.answer(io, encode_usbmux_packet(1, std::span<const std::uint8_t>(testing::read_file(binary))));
  auto listed = run_until_done(io, list_usb_devices(service.address(), limits, clock));
  ASSERT_FALSE(listed);
  // The text is "invalid device list", not "invalid plist": the binary file is readable as a
  // plist, and it is the repeated key that makes the list unacceptable.
  EXPECT_EQ(listed.error().display(), "USB: invalid device list");
}

// A reply that comes in pieces (the header split, the body after it) is read to its last byte, whatever the
// pieces; a reply that comes whole is the usual case.
TEST(UsbMuxList, AReplyInPiecesIsReadWhole) {
  const auto reply =
      encode_usbmux_packet(1, std::span<const std::uint8_t>(testing::read_file(testing::fixture("device_list.xml"))));
  // Each entry lists offsets in the packet where a write ends. {10, 16} sends bytes 0 to 9, then
  // 10 to 15, then the body; the empty entry sends everything at once, and the last one holds back
  // a single byte.
  const std::vector<std::vector<std::size_t>> splits{{}, {10}, {10, 16}, {16}, {16, 100}, {reply.size() - 1}};
  ManualClock clock;
  for (const auto& cuts : splits) {
    asio::io_context io;
    auto acceptor = testing::make_listener(io);
    // The lambda is a coroutine that reaches its captures through the closure object, so it has to
    // be a named variable that outlives the run, not a temporary passed to co_spawn.
    auto serve = [&]() -> asio::awaitable<void> {
      auto [accept_error, socket] = co_await acceptor.async_accept(use_tuple);
      if (accept_error)
        co_return;
      auto whole = co_await read_request(socket);
      if (!whole)
        co_return;
      std::size_t from = 0;
      for (std::size_t cut : cuts) {
        co_await asio::async_write(socket, asio::buffer(reply.data() + from, cut - from), use_tuple);
        // Lets the client take this piece before the next one is written.
        for (int turn = 0; turn < 4; ++turn)
          co_await asio::post(io, asio::use_awaitable);
        from = cut;
      }
      co_await asio::async_write(socket, asio::buffer(reply.data() + from, reply.size() - from), use_tuple);
      std::array<std::uint8_t, 16> sink{};
      // Keeps the socket open until the client closes it. Otherwise the stream would end right
      // behind the last piece, and a client that relied on the end of the stream instead of the
      // announced length would pass too.
      co_await socket.async_read_some(asio::buffer(sink), use_tuple);
    };
    asio::co_spawn(io, serve(), asio::detached);
    auto listed = run_until_done(io, list_usb_devices(acceptor.local_endpoint(), limits, clock));
    // Names only the first cut, so a failure "cut at 10" can come from {10} or from {10, 16}.
    const std::string at = cuts.empty() ? "whole" : "cut at " + std::to_string(cuts.front());
    ASSERT_TRUE(listed) << at << ": " << listed.error().display();
    ASSERT_EQ(listed->size(), 2U) << at;
    EXPECT_EQ((*listed)[0], (UsbDeviceEntry{usb_device_key("00008103-000A1B2C3D4E5F60"), 7})) << at;
  }
}

// Listings repeat every 200 ms; each one takes what its own reply says, whether that reply repeats the last one,
// differs from it or is broken after a good one.
TEST(UsbMuxList, EachListingFollowsItsOwnReply) {
  const auto two =
      encode_usbmux_packet(1, std::span<const std::uint8_t>(testing::read_file(testing::fixture("device_list.xml"))));
  const auto none = encode_usbmux_packet(1, std::string_view(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>DeviceList</key><array/></dict></plist>
)"));
  const auto broken = encode_usbmux_packet(1, std::string_view("<plist><dict><key>DeviceList</key>"));
  // The order matters: the same reply twice in a row, then a change to an empty list and back,
  // then a broken reply followed by a good one. A result carried over from an earlier round would
  // show up as a wrong count or a wrong error.
  const std::vector<std::pair<const std::vector<std::uint8_t>*, std::size_t>> replies{
      {&two, 2}, {&two, 2}, {&none, 0}, {&two, 2}, {&broken, 0}, {&two, 2}};
  ManualClock clock;
  for (std::size_t index = 0; index < replies.size(); ++index) {
    asio::io_context io;
    FakeService service(io);
    service.answer(io, *replies[index].first);
    auto listed = run_until_done(io, list_usb_devices(service.address(), limits, clock));
    // Compares addresses, not contents, to recognise the broken packet; its XML stops before the
    // open elements are closed.
    if (replies[index].first == &broken) {
      ASSERT_FALSE(listed) << index;
      EXPECT_EQ(listed.error().display(), "USB: invalid plist") << index;
      continue;
    }
    ASSERT_TRUE(listed) << index << ": " << listed.error().display();
    ASSERT_EQ(listed->size(), replies[index].second) << index;
    if (!listed->empty()) {
      EXPECT_EQ((*listed)[0], (UsbDeviceEntry{usb_device_key("00008103-000A1B2C3D4E5F60"), 7})) << index;
    }
  }
}

TEST(UsbMuxConnect, AClosedPortIsUnavailable) {
  ManualClock clock;
  asio::io_context io;
  // The port is taken from a real listener that is gone by the end of the inner block. Connecting
  // to it is then refused at once, with no fixed port number that some other program might be
  // using.
  tcp::endpoint closed;
  {
    auto listener = testing::make_listener(io);
    closed = listener.local_endpoint();
  }
  auto listed = run_until_done(io, list_usb_devices(closed, limits, clock));
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().display(), "USB: Apple Mobile Device Service unavailable at " +
                                          format_service_address(closed) + ": Connection refused");
}

TEST(UsbMuxConnect, AServiceThatNeverAcceptsTimesOut) {
  ManualClock clock;
  asio::io_context io;
  VirtualTime time(io, clock);
  // A backlog of 0 holds one pending connection; the next handshake is not answered.
  auto listener = testing::make_listener(io, 0);
  // Takes the only place in the backlog and must stay open for the whole test, or the client's
  // handshake could go through.
  tcp::socket filler(io);
  filler.connect(listener.local_endpoint());
  testing::Pending<UsbResult<std::vector<UsbDeviceEntry>>> pending(io);
  asio::co_spawn(io, testing::keep_result(list_usb_devices(listener.local_endpoint(), limits, clock), pending),
                 asio::detached);
  time.advance_past_limits(1'999ms);
  EXPECT_FALSE(pending.value);
  time.advance_past_limits(1ms);
  auto listed = run_until_done(io, pending.wait());
  ASSERT_FALSE(listed);
  // The text differs from a late reply's "response timed out", which tells a failed connection
  // step from a failed reply step.
  EXPECT_EQ(listed.error().display(), "USB: Apple Mobile Device Service timed out");
}

// A limit on the whole exchange beside the limits of its steps: the earlier one counts, the whole one on a tie.
struct WholeLimitCase {
  std::string name;
  bool accepts;                    // false: the service never takes the connection
  std::chrono::milliseconds whole; // from the call
  std::chrono::milliseconds fails_at;
  std::string error;
};

void PrintTo(const WholeLimitCase& c, std::ostream* out) { *out << c.name; }

class UsbMuxWholeLimitCase : public ::testing::TestWithParam<WholeLimitCase> {};

TEST_P(UsbMuxWholeLimitCase, TheEarlierLimitFailsTheExchange) {
  const auto& c = GetParam();
  ManualClock clock;
  asio::io_context io;
  VirtualTime time(io, clock);
  FakeService service(io);
  auto listener = testing::make_listener(io, 0);
  tcp::socket filler(io);
  tcp::endpoint address = service.address();
  if (c.accepts) {
    service.answer(io, {}); // takes the request and stays silent
  } else {
    // A backlog of 0 holds one pending connection; the next handshake is not answered.
    filler.connect(listener.local_endpoint());
    address = listener.local_endpoint();
  }
  testing::Pending<UsbResult<std::vector<UsbDeviceEntry>>> pending(io);
  asio::co_spawn(
      io,
      testing::keep_result(
          list_usb_devices(address, limits, clock, UsbMuxWholeLimit{c.whole, "device enumeration timed out"}), pending),
      asio::detached);
  // For a whole limit of 300 ms the call must still be pending at 299 ms and fail at 300 ms. With
  // 2500 ms the step's own limit comes first, so the check falls at 1999 and 2000 ms.
  time.advance_past_limits(c.fails_at - 1ms);
  EXPECT_FALSE(pending.value);
  time.advance_past_limits(1ms);
  auto listed = run_until_done(io, pending.wait());
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().kind, UsbErrorKind::UsbMux);
  EXPECT_EQ(listed.error().display(), c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UsbMuxWholeLimitCase,
    ::testing::Values(WholeLimitCase{"SilentReplyWholeFirst", true, 300ms, 300ms, "USB: device enumeration timed out"},
                      WholeLimitCase{"SilentReplyStepFirst", true, 2'500ms, 2'000ms,
                                     "USB: Apple Mobile Device Service response timed out"},
                      WholeLimitCase{"SilentReplyTie", true, 2'000ms, 2'000ms, "USB: device enumeration timed out"},
                      WholeLimitCase{"NeverAcceptedWholeFirst", false, 300ms, 300ms,
                                     "USB: device enumeration timed out"},
                      WholeLimitCase{"NeverAcceptedStepFirst", false, 2'500ms, 2'000ms,
                                     "USB: Apple Mobile Device Service timed out"}),
    [](const auto& info) { return info.param.name; });

// Within its whole limit an exchange lists as without one.
TEST(UsbMuxList, AWholeLimitThatDoesNotPassChangesNothing) {
  // The clock is never advanced, so the 300 ms cannot run out however slow the machine is.
  ManualClock clock;
  asio::io_context io;
  VirtualTime time(io, clock);
  FakeService service(io);
  service.answer(io, reply_packet("<dict><key>DeviceList</key><array/></dict>"));
  auto listed = run_until_done(
      io, list_usb_devices(service.address(), limits, clock, UsbMuxWholeLimit{300ms, "device enumeration timed out"}));
  ASSERT_TRUE(listed) << listed.error().display();
  EXPECT_TRUE(listed->empty());
}

TEST(UsbMuxConnect, ServiceAddressesAreShownWithTheirPort) {
  EXPECT_EQ(format_service_address({asio::ip::make_address("127.0.0.1"), 27015}), "127.0.0.1:27015");
  // An IPv6 address is put in brackets, since its own colons would otherwise run into the port.
  EXPECT_EQ(format_service_address({asio::ip::make_address("::1"), 27015}), "[::1]:27015");
}

struct ConnectCase {
  std::string name;
  std::string reply_dict;
  std::string error; // empty: the tunnel opens
};

void PrintTo(const ConnectCase& c, std::ostream* out) { *out << c.name; }

class UsbMuxConnectReply : public ::testing::TestWithParam<ConnectCase> {};

TEST_P(UsbMuxConnectReply, OpensOrFails) {
  const auto& c = GetParam();
  ManualClock clock;
  asio::io_context io;
  FakeService service(io);
  service.answer(io, reply_packet(c.reply_dict));
  auto tunnel = run_until_done(io, connect_usb_tunnel(service.address(), 5, limits, clock));
  // Checked before the outcome, because the request must be the same whether the service accepts
  // or rejects it. The caller supplies only the device id, here 5; the port number is the client's
  // own.
  EXPECT_EQ(service.request_json(),
            R"({"MessageType":"Connect","ClientVersionString":"Tessaline 0.1","ProgName":"tessaline-app",)"
            R"("kLibUSBMuxVersion":3,"DeviceID":5,"PortNumber":11017})");
  if (!c.error.empty()) {
    ASSERT_FALSE(tunnel);
    EXPECT_EQ(tunnel.error().display(), c.error);
    return;
  }
  ASSERT_TRUE(tunnel) << tunnel.error().display();
  asio::ip::tcp::no_delay no_delay;
  tunnel->get_option(no_delay);
  EXPECT_TRUE(no_delay.value());
  // Its owner picks blocking reads or non-blocking ones, as with any new socket.
  EXPECT_FALSE(tunnel->non_blocking());
  std::error_code blocking_error;
  // asio refuses to clear the native mode while the socket's own non-blocking mode is on, so
  // success here confirms that an owner can go on to use plain blocking calls on the handle.
  tunnel->native_non_blocking(false, blocking_error);
  EXPECT_FALSE(blocking_error) << blocking_error.message();
  // The same connection now carries the iPad's port.
  asio::write(*tunnel, asio::buffer(std::string_view("peertalk")));
  // Closing ends the stream behind the bytes just written. The service reads those first and only
  // then sees the end, so once client_closed is set, tunnel_bytes is complete.
  tunnel->close();
  auto wait_closed = [&]() -> asio::awaitable<bool> {
    co_await service.wait_until_client_closed();
    co_return service.client_closed;
  };
  EXPECT_TRUE(run_until_done(io, wait_closed()));
  EXPECT_EQ(testing::text_of(service.tunnel_bytes), "peertalk");
}

// A missing Number opens the tunnel just as 0 does, but a Number that is present has to be a
// proper integer: the string "0" is an error. A repeated key fails even though both values are 0,
// so neither copy is quietly preferred.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsbMuxConnectReply,
    ::testing::Values(
        ConnectCase{"accepted",
                    "<dict><key>MessageType</key><string>Result</string><key>Number</key><integer>0</integer></dict>",
                    ""},
        ConnectCase{"no_number", "<dict><key>MessageType</key><string>Result</string></dict>", ""},
        ConnectCase{"rejected_3", "<dict><key>Number</key><integer>3</integer></dict>",
                    "USB tunnel rejected with result 3"},
        ConnectCase{"number_as_string", "<dict><key>Number</key><string>0</string></dict>",
                    "USB: invalid connect result: \"Number\" is not an unsigned 32-bit integer"},
        ConnectCase{"duplicate_number",
                    "<dict><key>Number</key><integer>0</integer><key>Number</key><integer>0</integer></dict>",
                    "USB: invalid connect result: duplicate key \"Number\""}),
    [](const auto& info) { return info.param.name; });

TEST(UsbMuxConnect, RejectionCarriesTheNumber) {
  ManualClock clock;
  asio::io_context io;
  FakeService service(io);
  service.answer(io, reply_packet("<dict><key>Number</key><integer>3</integer></dict>"));
  auto tunnel = run_until_done(io, connect_usb_tunnel(service.address(), 1, limits, clock));
  ASSERT_FALSE(tunnel);
  EXPECT_EQ(tunnel.error().kind, UsbErrorKind::UsbMuxConnect);
  // The number is also available as a field, so callers need not parse it out of the message.
  EXPECT_EQ(tunnel.error().connect_result, 3U);
}

TEST(UsbMuxList, AbandoningTheCallClosesItsConnection) {
  ManualClock clock;
  asio::io_context io;
  FakeService service(io);
  VirtualTime time(io, clock);
  // The service never answers; the caller gives up under its own limit of 20 ms.
  auto abandon = [&]() -> asio::awaitable<void> {
    (void)co_await with_time_limit(list_usb_devices(service.address(), limits, clock), 20ms, clock);
  };
  asio::co_spawn(io, abandon(), asio::detached);
  // The listener already exists, so the client can connect before this coroutine runs; the
  // connection waits in the backlog until it is accepted.
  asio::co_spawn(io, service.serve({}, false), asio::detached);
  ASSERT_TRUE(run_until_done(io, service.wait_until_request()));
  // The connection has to be open just before the clock moves, or the close seen below would prove
  // nothing about giving up.
  EXPECT_FALSE(service.client_closed);
  // Only the caller's limit passes at 20 ms; the client's own reply limit is 2000 ms. The close
  // must therefore come from the abandoned call letting go of its socket, not from a timeout
  // inside the client.
  time.advance_past_limits(20ms);
  auto watch = [&]() -> asio::awaitable<bool> {
    co_await service.wait_until_client_closed();
    co_return service.client_closed;
  };
  EXPECT_TRUE(run_until_done(io, watch()));
}

} // namespace
} // namespace tessaline::usb
