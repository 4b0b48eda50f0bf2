#include <array>
#include <optional>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <gtest/gtest.h>

#include "platform/child_process.hpp"
#include "tests/support/receiver_e2e.hpp"
#include "tests/support/receiver_installation.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline {
namespace {

using namespace std::chrono_literals;
using asio::ip::tcp;

constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

using testing::read_file;

std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size()))
    ++count;
  return count;
}

std::uint32_t little_endian(const std::array<std::uint8_t, 16>& bytes, std::size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// A multiplexer service that answers each listing request with the next reply body, on a connection of its own as
// the receiver makes them, and counts the requests, the one after the last reply included.
struct FakeMultiplexer {
  explicit FakeMultiplexer(asio::io_context& io) : acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {}

  asio::awaitable<void> serve(std::vector<std::string> replies) {
    for (std::size_t round = 0; round <= replies.size(); ++round) {
      auto [accept_error, socket] = co_await acceptor.async_accept(use_tuple);
      if (accept_error)
        co_return;
      std::array<std::uint8_t, 16> header{};
      if (auto [error, read] = co_await asio::async_read(socket, asio::buffer(header), use_tuple); error)
        co_return;
      std::string request(little_endian(header, 0) - header.size(), '\0');
      if (auto [error, read] = co_await asio::async_read(socket, asio::buffer(request), use_tuple); error)
        co_return;
      requests.push_back(request);
      if (round == replies.size())
        co_return;
      const auto& body = replies[round];
      std::array<std::uint32_t, 4> reply_header{static_cast<std::uint32_t>(16 + body.size()), 1, 8,
                                                little_endian(header, 12)};
      std::string packet(reinterpret_cast<const char*>(reply_header.data()), 16);
      packet += body;
      co_await asio::async_write(socket, asio::buffer(packet), use_tuple);
    }
  }

  tcp::acceptor acceptor;
  std::vector<std::string> requests;
};

// Bodies that once ended the receiver inside the property-list library: U+0000 in an XML string, in a binary
// UTF-16 string and in a binary dictionary key. Each listing fails as an invalid reply, the lifecycle retries as for
// any bad reply, and the receiver runs on until it is told to quit.
TEST(MultiplexerReply, UnreadableListingsAreRetriedAndTheReceiverRunsOn) {
  testing::PrivateSession session;
  const std::filesystem::path regressions =
      std::filesystem::path(TESSALINE_SOURCE_DIR) / "fuzz/regressions/usbmux_reply";
  std::vector<std::string> replies;
  for (const char* name : {"nul-in-xml-string", "nul-in-binary-string", "nul-in-binary-key"}) {
    replies.push_back(read_file(regressions / name));
    ASSERT_FALSE(replies.back().empty()) << name;
  }

  asio::io_context io;
  FakeMultiplexer multiplexer(io);
  const auto address = "127.0.0.1:" + std::to_string(multiplexer.acceptor.local_endpoint().port());
  auto receiver = platform::ChildProcess::start(
      {.argv = {testing::install_receiver(session.root() / "install").string(), "--settings-already-open"},
       .environment = {"HOME=" + session.home().string(), "USERPROFILE=" + session.home().string(),
                       "XDG_RUNTIME_DIR=" + session.runtime().string(), "TESSALINE_USBMUXD_ADDRESS=" + address,
                       "TESSALINE_LOG=debug", "TESSALINE_NETWORK_INTERFACES=lo"}});
  ASSERT_TRUE(receiver) << receiver.error().message;

  bool served = false;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        co_await multiplexer.serve(replies);
        served = true;
        io.stop();
      },
      asio::detached);
  io.run_for(30s); // only a guard: the service stops as soon as the request after the last reply arrived
  ASSERT_TRUE(served) << "the receiver stopped asking after " << multiplexer.requests.size() << " requests";
  ASSERT_EQ(multiplexer.requests.size(), replies.size() + 1);
  for (const auto& request : multiplexer.requests)
    EXPECT_NE(request.find("ListDevices"), std::string::npos) << request;

  // Still running: the wait runs out rather than reporting an exit.
  EXPECT_FALSE(receiver->wait(0ms)) << "the receiver exited";
  const auto log = read_file(session.home() / ".tessaline" / "tessaline.log");
  EXPECT_EQ(occurrences(log, "invalid plist"), replies.size()) << log;

  testing::stop_receiver(*receiver);
}

} // namespace
} // namespace tessaline
