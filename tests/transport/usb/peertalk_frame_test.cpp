/*
 * Sends Peertalk frames through a connected socket pair and checks the bytes on the wire, the
 * frames read back and the errors for bad input. A frame is a 16-byte header of four big-endian
 * words (version, type, tag, payload size) followed by the payload. Reading has two forms, a
 * single-frame read and a PeertalkReader that buffers, and both go through the same table of
 * cases. A stream that ends between frames is a normal end, while one that ends inside a frame is
 * an I/O error. The timeout test runs on a manual clock, so it does not wait in real time.
 */
#include "transport/usb/peertalk_frame.hpp"
#include "transport/usb/peertalk_reader.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <fmt/format.h>

#include "support/virtual_time.hpp"
#include "tests/transport/usb/usb_test_support.hpp"

namespace tessaline::usb {
namespace {

using namespace std::chrono_literals;
using protocol::ControlKind;
using testing::make_socket_pair;
using testing::run_until_done;

static_assert(peertalk_send_limit == 5000ms);

// Takes raw numbers instead of a ControlKind, so tests can build headers with versions, types and
// sizes that the sender would not produce.
std::vector<std::uint8_t> header_bytes(std::uint32_t version, std::uint32_t type, std::uint32_t tag,
                                       std::uint32_t size) {
  const auto head = encode_peertalk_header(PeertalkHeader{version, type, tag, size});
  return {head.begin(), head.end()};
}

// A space after every four bytes puts each header word in a group of its own.
std::string hex_words(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  for (std::size_t index = 0; index < bytes.size(); ++index) {
    if (index > 0 && index % 4 == 0)
      text += ' ';
    text += fmt::format("{:02x}", bytes[index]);
  }
  return text;
}

TEST(PeertalkHeader, IsWrittenBigEndianWithVersionOneAndTagZero) {
  asio::io_context io;
  auto pair = make_socket_pair(io);
  const std::vector<std::uint8_t> payload{1, 2, 3, 4};
  auto sent = run_until_done(io, send_peertalk_frame(pair.near, ControlKind::Pong, payload));
  ASSERT_TRUE(sent) << sent.error().display();
  // Closing the sending end lets the read below see the end of the stream, which proves that
  // nothing follows the 20 bytes.
  pair.near.close();

  std::vector<std::uint8_t> received(20);
  asio::read(pair.far, asio::buffer(received));
  EXPECT_EQ(hex_words(received), "00000001 00000005 00000000 00000004 01020304");
  std::error_code end;
  std::uint8_t extra = 0;
  EXPECT_EQ(pair.far.read_some(asio::buffer(&extra, 1), end), 0U);
  EXPECT_EQ(end, asio::error::eof);
}

struct ReadCase {
  std::string name;
  std::vector<std::uint8_t> bytes; // what the peer writes before closing its side
  std::string error;               // display text; empty for a frame or the end of the stream
  // Empty both for an error and for the clean end; the error text tells these apart. Zero means a
  // frame did arrive, with no payload.
  std::optional<std::size_t> payload_size;
  UsbErrorKind kind = UsbErrorKind::Other;
};

// GoogleTest finds this by name and prints the case's name instead of dumping its bytes, which can
// run to 64 KiB.
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

std::vector<std::uint8_t> with_payload(std::vector<std::uint8_t> head, std::size_t size) {
  head.resize(head.size() + size, 0xAB);
  return head;
}

std::vector<ReadCase> read_cases() {
  std::vector<ReadCase> cases;
  cases.push_back({"clean_end_between_frames", {}, "", std::nullopt});
  // A cut after 0 bytes is the clean end above and after 16 the header is whole, so 1 to 15 covers
  // each way to break it.
  for (std::size_t cut = 1; cut <= 15; ++cut) {
    auto head = header_bytes(1, 4, 0, 0);
    head.resize(cut);
    cases.push_back({fmt::format("header_cut_after_{}", cut), head, "io: early eof", std::nullopt, UsbErrorKind::Io});
  }
  cases.push_back(
      {"payload_cut", with_payload(header_bytes(1, 2, 0, 10), 9), "io: early eof", std::nullopt, UsbErrorKind::Io});
  cases.push_back({"version_2", header_bytes(2, 4, 0, 0), "unsupported Peertalk frame version 2", std::nullopt});
  cases.push_back({"type_16", header_bytes(1, 16, 0, 0), "unknown Peertalk frame type 16", std::nullopt});
  cases.push_back({"type_0", header_bytes(1, 0, 0, 0), "unknown Peertalk frame type 0", std::nullopt});
  // The low byte of 260 is 4, a valid type. The full 32-bit word has to be checked before it is
  // narrowed to a byte, or this would pass as a Ping.
  cases.push_back({"type_256", header_bytes(1, 256 + 4, 0, 0), "unknown Peertalk frame type 260", std::nullopt});
  // The limit of 65536 bytes is itself allowed. The oversized cases after it send just a header,
  // since the size alone must be enough to refuse them.
  cases.push_back({"payload_65536", with_payload(header_bytes(1, 5, 0, 65536), 65536), "", 65536});
  cases.push_back(
      {"payload_65537", header_bytes(1, 5, 0, 65537), "Peertalk payload too large: 65537 bytes", std::nullopt});
  cases.push_back({"payload_4GiB", header_bytes(1, 5, 0, 0xFFFFFFFF), "Peertalk payload too large: 4294967295 bytes",
                   std::nullopt});
  // Type 15, the trust frame, has tighter rules: at most 1024 bytes and a tag of 0. Breaking
  // either gives a handshake error, even though 1025 bytes would be fine for another type.
  cases.push_back({"trust_1024", with_payload(header_bytes(1, 15, 0, 1024), 1024), "", 1024});
  cases.push_back({"trust_1025", header_bytes(1, 15, 0, 1025), "USB handshake: Invalid USB trust frame", std::nullopt,
                   UsbErrorKind::UsbHandshake});
  cases.push_back({"trust_tag_1", header_bytes(1, 15, 1, 0), "USB handshake: Invalid USB trust frame", std::nullopt,
                   UsbErrorKind::UsbHandshake});
  // Outside trust frames a tag other than zero is accepted.
  cases.push_back({"other_type_with_tag", with_payload(header_bytes(1, 3, 7, 2), 2), "", 2});
  cases.push_back({"empty_payload", header_bytes(1, 4, 0, 0), "", 0});
  return cases;
}

class PeertalkRead : public ::testing::TestWithParam<ReadCase> {};

// The single-frame read and the buffered reader agree on every case.
TEST_P(PeertalkRead, GivesFrameEndOrError) {
  const ReadCase& c = GetParam();
  // Each reader gets a fresh socket pair and io_context, so bytes left over from the first cannot
  // reach the second.
  for (const bool buffered : {false, true}) {
    SCOPED_TRACE(buffered ? "PeertalkReader" : "read_peertalk_frame");
    asio::io_context io;
    auto pair = make_socket_pair(io);
    // Written beside the read: a 64 KiB frame need not fit in the socket buffers.
    auto write_and_close = [&]() -> asio::awaitable<void> {
      co_await asio::async_write(pair.far, asio::buffer(c.bytes), testing::use_tuple);
      // Shuts down sending alone, which the reader sees as the end of the stream once it has taken
      // the bytes already written.
      pair.far.shutdown(asio::ip::tcp::socket::shutdown_send);
    };
    asio::co_spawn(io, write_and_close(), asio::detached);

    PeertalkReader reader;
    // Brings both readers to one result shape. The buffered one returns true with the frame filled
    // in, or false at the end of the stream, which becomes an empty optional here.
    auto read_one = [&]() -> asio::awaitable<UsbResult<std::optional<PeertalkFrame>>> {
      if (!buffered)
        co_return co_await read_peertalk_frame(pair.near);
      PeertalkFrame frame;
      auto got = co_await reader.read(pair.near, frame);
      if (!got)
        co_return std::unexpected(got.error());
      co_return *got ? std::optional<PeertalkFrame>(std::move(frame)) : std::nullopt;
    };
    auto read = run_until_done(io, read_one());
    if (!c.error.empty()) {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().display(), c.error);
      EXPECT_EQ(read.error().kind, c.kind);
      continue;
    }
    ASSERT_TRUE(read) << read.error().display();
    if (!c.payload_size) {
      EXPECT_FALSE(read->has_value()) << "expected the end of the stream";
      continue;
    }
    ASSERT_TRUE(read->has_value());
    EXPECT_EQ((*read)->payload.size(), *c.payload_size);
    // Byte 7 is the low byte of the big-endian type word at offsets 4 to 7, and the whole value
    // for the types that are accepted.
    EXPECT_EQ((*read)->type, c.bytes[7]);
    for (auto byte : (*read)->payload)
      ASSERT_EQ(byte, 0xAB);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PeertalkRead, ::testing::ValuesIn(read_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(PeertalkFrames, TravelBackToBackAndEndCleanly) {
  asio::io_context io;
  auto pair = make_socket_pair(io);
  const std::vector<std::uint8_t> ping{9, 8, 7};
  const std::vector<std::uint8_t> trust(1024, 0x5A);
  auto sends = [&]() -> asio::awaitable<UsbResult<void>> {
    auto first = co_await send_peertalk_frame(pair.near, ControlKind::Ping, ping);
    if (!first)
      co_return first;
    auto second = co_await send_peertalk_frame(pair.near, ControlKind::UsbTrust, trust);
    if (!second)
      co_return second;
    co_return co_await send_peertalk_frame(pair.near, ControlKind::Disconnect, {});
  };
  // The three frames are fully sent before reading starts. They come to 1075 bytes, small enough
  // to wait in the socket buffers.
  ASSERT_TRUE(run_until_done(io, sends()));
  pair.near.shutdown(asio::ip::tcp::socket::shutdown_send);

  std::vector<PeertalkFrame> frames;
  // The loop ends on the empty optional that marks a clean end; a broken frame would fail the
  // assertion first.
  for (;;) {
    auto read = run_until_done(io, read_peertalk_frame(pair.far));
    ASSERT_TRUE(read) << read.error().display();
    if (!read->has_value())
      break;
    frames.push_back(std::move(**read));
  }
  ASSERT_EQ(frames.size(), 3U);
  // On the wire a Ping is type 4 and a trust frame type 15.
  EXPECT_EQ(frames[0], (PeertalkFrame{4, ping}));
  EXPECT_EQ(frames[1], (PeertalkFrame{15, trust}));
  EXPECT_EQ(frames[2].kind(), ControlKind::Disconnect);
  EXPECT_TRUE(frames[2].payload.empty());
}

// One frame buffer serves a whole stream: each read leaves exactly its own payload in it, however large the one
// before it was.
TEST(PeertalkFrames, ReadIntoOneFrameOneAfterAnother) {
  asio::io_context io;
  auto pair = make_socket_pair(io);
  const std::vector<std::uint8_t> trust(1024, 0x5A);
  const std::vector<std::uint8_t> ping{9, 8, 7};
  auto sends = [&]() -> asio::awaitable<UsbResult<void>> {
    auto first = co_await send_peertalk_frame(pair.near, ControlKind::UsbTrust, trust);
    if (!first)
      co_return first;
    auto second = co_await send_peertalk_frame(pair.near, ControlKind::Ping, ping);
    if (!second)
      co_return second;
    co_return co_await send_peertalk_frame(pair.near, ControlKind::Disconnect, {});
  };
  ASSERT_TRUE(run_until_done(io, sends()));
  pair.near.shutdown(asio::ip::tcp::socket::shutdown_send);

  // Kept across the reads on purpose. The payloads shrink from 1024 bytes to 3 to none, so a byte
  // left from an earlier frame would break the comparison.
  PeertalkFrame frame;
  const std::vector<PeertalkFrame> expected{
      {15, trust}, {4, ping}, {static_cast<std::uint8_t>(ControlKind::Disconnect), {}}};
  for (const auto& want : expected) {
    auto read = run_until_done(io, read_peertalk_frame_into(pair.far, frame));
    ASSERT_TRUE(read) << read.error().display();
    ASSERT_TRUE(*read);
    EXPECT_EQ(frame, want);
  }
  auto end = run_until_done(io, read_peertalk_frame_into(pair.far, frame));
  ASSERT_TRUE(end) << end.error().display();
  EXPECT_FALSE(*end) << "the clean end of the stream";
}

// Three frames written at once, then again one byte at a time: the reader hands out the same frames either way,
// each with exactly its own payload, and keeps nothing once the stream is read to its end.
TEST(PeertalkReader, GivesTheSameFramesHoweverTheBytesArrive) {
  const std::vector<std::uint8_t> trust(1024, 0x5A);
  const std::vector<std::uint8_t> ping{9, 8, 7};
  std::vector<std::uint8_t> stream;
  for (const auto& [kind, payload] : std::vector<std::pair<ControlKind, std::vector<std::uint8_t>>>{
           {ControlKind::UsbTrust, trust}, {ControlKind::Ping, ping}, {ControlKind::Disconnect, {}}}) {
    // The stream is built by hand so that it can be cut anywhere, without regard to frame borders:
    // three 16-byte headers and 1027 payload bytes, 1075 in all.
    const auto head = header_bytes(1, static_cast<std::uint32_t>(kind), 0, static_cast<std::uint32_t>(payload.size()));
    stream.insert(stream.end(), head.begin(), head.end());
    stream.insert(stream.end(), payload.begin(), payload.end());
  }
  const std::vector<PeertalkFrame> expected{
      {15, trust}, {4, ping}, {static_cast<std::uint8_t>(ControlKind::Disconnect), {}}};

  for (const std::size_t piece : {stream.size(), std::size_t{1}}) {
    SCOPED_TRACE(fmt::format("written {} bytes at a time", piece));
    asio::io_context io;
    auto pair = make_socket_pair(io);
    // A pause after each piece lets the reader take it alone, so a header and a payload arrive in parts.
    auto trickle = [&]() -> asio::awaitable<void> {
      for (std::size_t at = 0; at < stream.size(); at += piece) {
        // The minimum keeps the last piece inside the stream if the piece size does not divide its
        // length.
        co_await asio::async_write(pair.far, asio::buffer(stream.data() + at, std::min(piece, stream.size() - at)),
                                   testing::use_tuple);
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
      }
      pair.far.shutdown(asio::ip::tcp::socket::shutdown_send);
    };
    asio::co_spawn(io, trickle(), asio::detached);

    PeertalkReader reader;
    auto read_all = [&]() -> asio::awaitable<UsbResult<std::vector<PeertalkFrame>>> {
      std::vector<PeertalkFrame> frames;
      PeertalkFrame frame;
      for (;;) {
        auto got = co_await reader.read(pair.near, frame);
        if (!got)
          co_return std::unexpected(got.error());
        if (!*got)
          co_return frames;
        // Copied, not moved, so that the one frame object goes on being reused with its buffer, as
        // a long-running caller would do.
        frames.push_back(frame);
      }
    };
    auto frames = run_until_done(io, read_all());
    ASSERT_TRUE(frames) << frames.error().display();
    EXPECT_EQ(*frames, expected);
    // A count above zero would mean bytes were taken from the socket but never handed out as part
    // of a frame.
    EXPECT_EQ(reader.buffered(), 0U);
  }
}

// A header that can never be good ends the read as soon as it is whole: the reader does not wait for a payload the
// peer may never send.
TEST(PeertalkReader, RefusesABadHeaderWithoutWaitingForItsPayload) {
  asio::io_context io;
  auto pair = make_socket_pair(io);
  const auto head = header_bytes(1, 5, 0, 65537);
  // The sending side stays open and sends no more, so a reader that waited for the 65537 bytes
  // would never finish.
  asio::write(pair.far, asio::buffer(head));
  PeertalkReader reader;
  PeertalkFrame frame;
  auto read = run_until_done(io, reader.read(pair.near, frame));
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().display(), "Peertalk payload too large: 65537 bytes");
}

TEST(PeertalkSend, RefusesAnOversizedPayloadBeforeWritingAnything) {
  asio::io_context io;
  auto pair = make_socket_pair(io);
  const std::vector<std::uint8_t> payload(65537, 1);
  auto sent = run_until_done(io, send_peertalk_frame(pair.near, ControlKind::Events, payload));
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().display(), "Peertalk payload too large: 65537 bytes");
  pair.near.close();
  std::error_code end;
  std::uint8_t byte = 0;
  // The end of the stream comes at once, so not even the 16-byte header went out before the size
  // was refused. A lone header would leave the peer waiting for a payload and put the stream out
  // of step.
  EXPECT_EQ(pair.far.read_some(asio::buffer(&byte, 1), end), 0U);
  EXPECT_EQ(end, asio::error::eof);
}

TEST(PeertalkSend, GivesUpWhenTheTunnelAcceptsNothing) {
  ManualClock clock;
  asio::io_context io;
  VirtualTime time(io, clock);
  auto pair = make_socket_pair(io);
  // Small buffers on both ends and a peer that never reads: the second 64 KiB frame cannot leave.
  pair.near.set_option(asio::socket_base::send_buffer_size(4096));
  pair.far.set_option(asio::socket_base::receive_buffer_size(4096));
  const std::vector<std::uint8_t> payload(65536, 7);
  auto fill = [&]() -> asio::awaitable<UsbResult<void>> {
    // How much the system buffers despite the small sizes asked for is not fixed, so the test
    // offers up to 4 MiB and stops at the first send that fails.
    for (int frame = 0; frame < 64; ++frame) {
      auto sent = co_await send_peertalk_frame(pair.near, ControlKind::Events, payload, peertalk_send_limit, clock);
      if (!sent)
        co_return sent;
    }
    co_return UsbResult<void>{};
  };
  testing::Pending<UsbResult<void>> pending(io);
  // Runs beside the test body, which has to move the clock while a send is stuck. The result lands
  // in pending once the loop has ended.
  asio::co_spawn(io, testing::keep_result(fill(), pending), asio::detached);
  // Each frame that cannot leave gets the whole limit; whatever fits leaves with the clock standing still.
  for (int frame = 0; frame < 64 && !pending.value; ++frame)
    time.advance_past_limits(peertalk_send_limit);
  ASSERT_TRUE(pending.value);
  const auto sent = *pending.value;
  ASSERT_FALSE(sent) << "64 frames of 64 KiB fitted into a stalled tunnel";
  EXPECT_EQ(sent.error().display(), "USB write timed out");
  // A timeout counts as Other, not Io, so callers can tell a stalled tunnel from a broken one.
  EXPECT_EQ(sent.error().kind, UsbErrorKind::Other);
}

TEST(PeertalkSend, ReportsAClosedTunnelAsAnIoError) {
  ManualClock clock; // standing still: only the closed tunnel can end the sends
  asio::io_context io;
  auto pair = make_socket_pair(io);
  pair.far.close();
  const std::vector<std::uint8_t> payload(65536, 7);
  auto fill = [&]() -> asio::awaitable<UsbResult<void>> {
    // One send may not be enough: the system can accept bytes for a closed peer until the reset
    // comes back, so the sends repeat until one reports it.
    for (int frame = 0; frame < 64; ++frame) {
      auto sent = co_await send_peertalk_frame(pair.near, ControlKind::Events, payload, peertalk_send_limit, clock);
      if (!sent)
        co_return sent;
    }
    co_return UsbResult<void>{};
  };
  auto sent = run_until_done(io, fill());
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().kind, UsbErrorKind::Io);
  // Just the prefix is compared, because the rest of the text comes from the operating system and
  // varies.
  EXPECT_TRUE(sent.error().display().starts_with("io: ")) << sent.error().display();
}

} // namespace
} // namespace tessaline::usb
