// The ipad-sim program as the receiver's end-to-end tests use it: a real process behind the real usbmux-sim
// process, reached through the multiplexer client.
#include <gtest/gtest.h>

#include <asio/connect.hpp>
#include <asio/io_context.hpp>

#include <filesystem>
#include <fstream>
#include <random>

#include <nlohmann/json.hpp>

#include "platform/child_process.hpp"
#include "tests/support/listening_program.hpp"
#include "tests/tools/ipad-sim/ipad_sim_test_peer.hpp"
#include "transport/protocol/hello_message.hpp"
#include "transport/protocol/pen_event.hpp"
#include "transport/protocol/ping_message.hpp"
#include "transport/usb/peertalk_frame.hpp"
#include "transport/usb/usbmux_client.hpp"

namespace tessaline::ipad_sim {
namespace {

using namespace std::chrono_literals;
using asio::ip::tcp;
using platform::ChildProcess;
using protocol::ControlKind;
using testing::run_until_done;

using Program = ::tessaline::testing::ListeningProgram;

// The result carries both the running process and the address it listens on; the tests below
// connect to the latter, so no port is fixed in advance.
Program start(const std::string& name, std::vector<std::string> arguments) {
  return ::tessaline::testing::start_listening_program(name, std::move(arguments));
}

// Ends a program by closing its stdin; gives its exit status.
int finish(Program& program) {
  // The close has to come before the wait: the end of input is what tells the program to stop, and
  // without it the wait would run to its ten second bound.
  program.process.close_stdin();
  auto status = program.process.wait(10s);
  // A wait that fails throws, which keeps it apart from a program that ended with a non-zero
  // status.
  if (!status)
    throw std::runtime_error(status.error().message);
  return *status;
}

// Owns a path, not an open file: the constructor only picks a name, the program under test writes
// the file, and the destructor removes it. Declare it before the program that writes to it, so
// that it is destroyed after that program.
class RecordFile {
public:
  RecordFile() {
    std::random_device random;
    // The random number keeps test runs that share the temporary folder from writing to the same
    // file.
    path_ = std::filesystem::temp_directory_path() / ("ipad-sim-record-" + std::to_string(random()) + ".jsonl");
  }
  ~RecordFile() {
    // The error_code overload does not throw on a failed removal; an exception leaving a
    // destructor would end the test program.
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  // Reads the file afresh at each call, one JSON value per line. A missing file gives an empty
  // list, and a half-written line makes parse throw, so call it after the writing program has
  // ended.
  std::vector<nlohmann::json> entries() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(path_);
    std::string line;
    while (std::getline(in, line))
      out.push_back(nlohmann::json::parse(line));
    return out;
  }

private:
  std::filesystem::path path_;
};

// The result has two layers: the outer one fails on a read error, the inner one is empty when the
// stream ended cleanly. Either one throws here, because the callers expect a frame.
usb::PeertalkFrame next_frame(asio::io_context& io, tcp::socket& stream) {
  auto frame = run_until_done(io, usb::read_peertalk_frame(stream));
  if (!frame || !*frame)
    throw std::runtime_error("no frame");
  return std::move(**frame);
}

// The payload is taken by value and so stays alive while the coroutine runs, since run_until_done
// returns only after the send has finished or its guard has run out.
void send_frame(asio::io_context& io, tcp::socket& stream, ControlKind kind, std::vector<std::uint8_t> payload) {
  auto sent = run_until_done(io, usb::send_peertalk_frame(stream, kind, payload));
  if (!sent)
    throw std::runtime_error(sent.error().display());
}

TEST(IpadSimProcess, HelloArrivesThroughTheMultiplexerAndTheSessionIsRecorded) {
  RecordFile record;
  Program ipad = start("ipad-sim", {"--record", record.path().string()});
  Program mux = start("usbmux-sim", {});
  // Tells the multiplexer that device 5 is attached and that its streams lead to the simulator's
  // address.
  ASSERT_TRUE(mux.process.write_stdin("plug 5 SIM-SERIAL-5 peer=" + usb::format_service_address(ipad.address) + "\n"));
  // Wait for the answer before listing devices; otherwise the list could be asked for before the
  // plug has taken effect.
  auto answer = mux.process.read_stdout_line(10s);
  ASSERT_TRUE(answer && *answer);
  ASSERT_EQ(**answer, "ok");

  asio::io_context io;
  auto listed = run_until_done(io, usb::list_usb_devices(mux.address));
  ASSERT_TRUE(listed) << listed.error().display();
  ASSERT_EQ(listed->size(), 1u);
  auto tunnel = run_until_done(io, usb::connect_usb_tunnel(mux.address, listed->at(0).device_id));
  ASSERT_TRUE(tunnel) << tunnel.error().display();

  const auto hello = next_frame(io, *tunnel);
  ASSERT_EQ(hello.kind(), ControlKind::Hello);
  ASSERT_EQ(hello.payload.size(), protocol::hello_size);
  auto decoded = protocol::decode_hello(hello.payload);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->version, 2);
  EXPECT_EQ(decoded->side, protocol::Side::Ipad);
  EXPECT_EQ(decoded->width, 2732);
  EXPECT_EQ(decoded->height, 2048);

  // The iPad's own Hello bytes serve as the receiver's reply, so the side field in them still says
  // Ipad.
  send_frame(io, *tunnel, ControlKind::Hello, hello.payload);
  const auto ping = protocol::encode_ping(42);
  send_frame(io, *tunnel, ControlKind::Ping, {ping.begin(), ping.end()});
  bool ponged = false;
  std::size_t records = 0;
  // The Pong may arrive before, between or after the event batches, so the loop runs until it has
  // seen both the Pong and ten records, the length of the default stroke. If either stays away,
  // next_frame throws and ends the test.
  while (!ponged || records < 10) {
    const auto frame = next_frame(io, *tunnel);
    if (frame.kind() == ControlKind::Pong) {
      EXPECT_EQ(frame.payload, std::vector<std::uint8_t>(ping.begin(), ping.end()));
      ponged = true;
    } else if (frame.kind() == ControlKind::Events) {
      records += protocol::decode_event_batch(frame.payload, protocol::EventLink::Usb).size();
    } else {
      EXPECT_EQ(frame.kind(), ControlKind::DeviceInfo);
    }
  }
  EXPECT_EQ(records, 10u);

  // The order matters for the record: the stream closes first, then both programs end, and only
  // then is the file read, so that it is complete and its last entry is the close.
  tunnel->close();
  EXPECT_EQ(finish(mux), 0);
  EXPECT_EQ(finish(ipad), 0);
  const auto entries = record.entries();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.front().at("event"), "connected");
  bool saw_ping = false;
  for (std::size_t index = 0; index < entries.size(); ++index) {
    // Sequence numbers start at 1 and have no gaps: the entry at index 0 has seq 1.
    EXPECT_EQ(entries[index].at("seq"), index + 1);
    // Entries without a kind give an empty string here and so never reach the lookup of dir, which
    // would throw if the key were absent.
    if (entries[index].value("kind", "") == "Ping" && entries[index].at("dir") == "in")
      saw_ping = entries[index].at("stamp") == 42;
  }
  EXPECT_TRUE(saw_ping);
  EXPECT_EQ(entries.back().at("event"), "closed");
}

TEST(IpadSimProcess, FollowsAScriptFileAndTheHelloFlags) {
  Program ipad =
      start("ipad-sim", {"--script", std::string(TESSALINE_FIXTURES_DIR) + "/ipad-sim/stroke_then_close.jsonl",
                         "--surface", "1668x2388", "--fault", "wrong-version"});
  asio::io_context io;
  tcp::socket stream(io);
  // Connects straight to the simulator, without the multiplexer in between.
  stream.connect(ipad.address);
  const auto hello = next_frame(io, stream);
  auto decoded = protocol::decode_hello(hello.payload);
  ASSERT_TRUE(decoded);
  // The wrong-version fault shows as 3 where the default Hello carries 2.
  EXPECT_EQ(decoded->version, 3);
  EXPECT_EQ(decoded->width, 1668);
  EXPECT_EQ(decoded->height, 2388);

  send_frame(io, stream, ControlKind::Hello, hello.payload);
  const auto info = next_frame(io, stream);
  ASSERT_EQ(info.kind(), ControlKind::DeviceInfo);
  EXPECT_EQ(nlohmann::json::parse(info.payload.begin(), info.payload.end()).at("modelIdentifier"), "iPad13,4");
  // The batch count, like the close that follows, comes from the script file; change them
  // together.
  for (int batch = 0; batch < 3; ++batch)
    EXPECT_EQ(next_frame(io, stream).kind(), ControlKind::Events);
  auto end = run_until_done(io, usb::read_peertalk_frame(stream));
  // A successful read with no frame in it is a clean close between frames; a stream cut inside a
  // frame would fail this line instead.
  ASSERT_TRUE(end);
  EXPECT_FALSE(end->has_value()) << "the script closes the stream";
  EXPECT_EQ(finish(ipad), 0);
}

TEST(IpadSimProcess, RefusesABadCommandLine) {
  platform::ChildProcessOptions options;
  // Started directly and not through start, because a program that refuses its flags never gets as
  // far as listening.
  options.argv = {std::string(TESSALINE_BIN_DIR) + "/ipad-sim", "--fault", "sleepy"};
  options.pipe_stderr = true;
  auto process = ChildProcess::start(std::move(options));
  ASSERT_TRUE(process);
  auto line = process->read_stderr_line(10s);
  ASSERT_TRUE(line && *line);
  EXPECT_EQ(**line, "ipad-sim: unknown fault sleepy");
  auto status = process->wait(10s);
  ASSERT_TRUE(status);
  // Status 2 marks a refused command line, as against the 0 of a normal end.
  EXPECT_EQ(*status, 2);
}

} // namespace
} // namespace tessaline::ipad_sim
