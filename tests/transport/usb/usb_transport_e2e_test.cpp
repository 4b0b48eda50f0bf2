// The cable transport end to end: the receiver's UsbTransport with its lifecycle task against the real
// usbmux-sim and ipad-sim processes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/child_process.hpp"
#include "support/base64.hpp"
#include "support/crypto/sha256.hpp"
#include "support/hex.hpp"
#include "tests/support/listening_program.hpp"
#include "tests/transport/usb/usb_test_support.hpp"
#include "transport/protocol/memory_trust_store.hpp"
#include "transport/usb/usb_lifecycle.hpp"

namespace tessaline::usb {
namespace {

using namespace std::chrono_literals;
using platform::ChildProcess;
using transport::TransportEvent;

using Program = ::tessaline::testing::ListeningProgram;

Program start_program(const std::string& name, std::vector<std::string> arguments) {
  return ::tessaline::testing::start_listening_program(name, std::move(arguments));
}

// Sends one command line and takes one line as its answer, so calls must not overlap on the same
// program. A failed read and a read that yields no line both throw, which leaves callers a plain
// string to compare.
std::string control(Program& program, const std::string& line) {
  if (!program.process.write_stdin(line + "\n"))
    throw std::runtime_error("control write failed");
  auto answer = program.process.read_stdout_line(10s);
  if (!answer || !*answer)
    throw std::runtime_error("no control answer");
  return **answer;
}

asio::awaitable<std::optional<TransportEvent>> next_event(channels::Receiver<TransportEvent>* events) {
  co_return co_await events->recv();
}
asio::awaitable<TransportResult<void>> start_of(std::shared_ptr<UsbTransport> transport) {
  co_return co_await transport->start();
}
// Returns a bool because run_until_done keeps the result in a std::optional, which cannot hold
// void.
asio::awaitable<bool> stop_of(std::shared_ptr<UsbTransport> transport) {
  co_await transport->stop();
  co_return true;
}

TEST(UsbTransportEndToEnd, SimulatedIpadOnTheCable) {
  testing::TempDir dir;
  const auto record = dir.path() / "ipad.jsonl";
  // The identity and key go to the simulator as base64 and into the trust store as bytes. Both
  // sides must get the same values, or the stored peer would not count as this iPad.
  const protocol::PeerId ipad_id{0x5A, 0x01, 0x02};
  const protocol::PeerSigningKey ipad_key{0x6B, 0x01};
  Program ipad = start_program("ipad-sim", {"--record", record.string(), "--trust", "production", "--device-id",
                                            base64_encode(ipad_id), "--signing-public-key", base64_encode(ipad_key),
                                            "--model", "iPad8,11"});
  Program mux = start_program("usbmux-sim", {});

  asio::io_context io;
  // The store already trusts this iPad under the same key: the endpoint survives, the secret must not.
  auto store = std::make_shared<protocol::MemoryTrustStore>(protocol::LocalId{0x77});
  const protocol::TrustSecret old_secret{0x99, 0x98, 0x97};
  ASSERT_TRUE(store->save_peer(protocol::StoredPeer{ipad_id, "Old name", old_secret, "wifi:known", ipad_key, {}}));
  UsbLifecycleOptions options;
  options.timings.poll_interval = 50ms;
  auto transport = std::make_shared<UsbTransport>(mux.address, usb_lifecycle_body(options));
  // Setting routes replaces the transport's shared state, and a task is handed that state when it
  // starts. Both the routes and the sink are therefore in place before start, which refuses to run
  // without a sink.
  transport->set_trust_routes({UsbTrustRoute{store, protocol::PeerSigningKey{0x10}, 0}});
  auto channel = transport::make_event_channel();
  transport->set_event_sink(channel.sink);
  ASSERT_TRUE(testing::run_until_done(io, start_of(transport)));
  // Gives the next event, or throws when none arrives within ten seconds. The transport's
  // coroutines advance only while run_until_done is running io, so between calls the receiver
  // stands still. It throws because ASSERT macros cannot be used in a function that returns a
  // value.
  auto event = [&] {
    auto next = testing::run_until_done(io, next_event(&channel.receiver), 10'000ms);
    if (!next)
      throw std::runtime_error("event channel closed");
    return *next;
  };

  EXPECT_EQ(event(), (TransportEvent{TransportEvent::State{transport::LinkState::Ready, ""}}));
  // The simulated cable leads to the port on which ipad-sim listens, so the two programs meet only
  // through this command.
  ASSERT_EQ(control(mux, "plug 1 SERIAL-1 peer=127.0.0.1:" + std::to_string(ipad.address.port())), "ok");
  const auto attached = event();
  ASSERT_TRUE(std::holds_alternative<TransportEvent::DeviceAttached>(attached.variant));
  const auto& attachment = std::get<TransportEvent::DeviceAttached>(attached.variant).attachment;
  EXPECT_EQ(attachment.label, "usb:1");
  EXPECT_EQ(attachment.name, "iPad (USB-C)");
  EXPECT_EQ(attachment.state, 0);
  // The same device is reported twice, first with state 0 and then with state 1. The order of the
  // events up to Connected is part of what is tested.
  const auto open = event();
  ASSERT_TRUE(std::holds_alternative<TransportEvent::DeviceAttached>(open.variant));
  EXPECT_EQ(std::get<TransportEvent::DeviceAttached>(open.variant).attachment.state, 1);
  EXPECT_EQ(event(), (TransportEvent{TransportEvent::State{transport::LinkState::Connecting, ""}}));
  EXPECT_EQ(event(), (TransportEvent{TransportEvent::Surface{2732, 2048}}));
  EXPECT_EQ(event(), (TransportEvent{TransportEvent::Connected{"iPad (USB)"}}));

  // The script: DeviceInfo, then a stroke of ten records.
  std::vector<protocol::PenEvent> pens;
  std::optional<protocol::DeviceInfo> info;
  // Ends at the tenth pen record. Other kinds of event are passed over, and a script that stalls
  // ends in the exception from event(). The device info must come before that tenth record to be
  // seen.
  while (pens.size() < 10) {
    const auto next = event();
    if (const auto* pen = std::get_if<TransportEvent::Pen>(&next.variant))
      pens.push_back(pen->event);
    else if (const auto* device = std::get_if<TransportEvent::Device>(&next.variant))
      info = device->info;
  }
  ASSERT_TRUE(info);
  EXPECT_EQ(info->model_identifier, "iPad8,11");
  EXPECT_EQ(pens.front().event_type, protocol::EventType::HoverEnter);
  EXPECT_EQ(pens.back().event_type, protocol::EventType::HoverExit);
  // Ticks run from 1 to 10, so pens[0] has 1 and pens[9] has 10. A lost, repeated or reordered
  // record breaks the sequence.
  for (std::size_t i = 0; i < pens.size(); ++i)
    EXPECT_EQ(pens[i].tick, i + 1);

  // The trust exchange ran before the script, so its commit is stored by now.
  const auto stored = store->peer(ipad_id);
  ASSERT_TRUE(stored && *stored);
  // The stored peer is a mix: the secret and the name are new, while the endpoint is carried over
  // because the signing key matches the one on record.
  EXPECT_NE((*stored)->secret, old_secret);
  EXPECT_EQ((*stored)->name, "iPad8,11");
  EXPECT_EQ((*stored)->endpoint, "wifi:known");
  EXPECT_EQ((*stored)->signing_key, ipad_key);

  testing::run_until_done(io, stop_of(transport));
  ASSERT_EQ(control(mux, "unplug 1"), "ok");
  // Closing stdin is the signal to finish, and both programs must then exit with 0. Waiting for
  // them also means the record file is no longer being written when it is read below.
  mux.process.close_stdin();
  ipad.process.close_stdin();
  EXPECT_EQ(mux.process.wait(10s), Result<int>(0));
  EXPECT_EQ(ipad.process.wait(10s), Result<int>(0));

  // What the iPad got: a reply with the secret now stored (never the old one).
  std::ifstream in(record);
  std::optional<nlohmann::json> reply;
  // Each line of the record is one JSON object. If several incoming entries carry a trust part,
  // the last one is kept.
  for (std::string line; std::getline(in, line);) {
    auto entry = nlohmann::json::parse(line);
    if (entry.value("dir", "") == "in" && entry.contains("trust"))
      reply = entry["trust"];
  }
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["nonceMatches"], true);
  EXPECT_EQ((*reply)["peer"], base64_encode(protocol::LocalId{0x77}));
  // The record holds the secret only as a hex SHA-256, so the stored secret is hashed the same way
  // before comparing. This ties together what the iPad received and what the receiver saved.
  EXPECT_EQ((*reply)["sharedSecretSha256"], hex_encode(crypto::sha256((*stored)->secret)));
  EXPECT_NE((*reply)["sharedSecretSha256"], hex_encode(crypto::sha256(old_secret)));
}

} // namespace
} // namespace tessaline::usb
