// The simulated iPad on the cable, driven in this process by a test peer that plays the receiver with the
// project's own framing and record decoders.
#include <gtest/gtest.h>

#include <fstream>

#include <asio/write.hpp>

#include "support/base64.hpp"
#include "support/crypto/sha256.hpp"
#include "support/hex.hpp"
#include "tests/support/scratch_environment.hpp"
#include "tests/tools/ipad-sim/ipad_sim_test_peer.hpp"
#include "tools/ipad-sim/device_info_json.hpp"
#include "transport/protocol/hello_message.hpp"
#include "transport/protocol/key_derivation.hpp"
#include "transport/protocol/pen_event.hpp"
#include "transport/protocol/ping_message.hpp"

namespace tessaline::ipad_sim {
namespace {

using namespace std::chrono_literals;
using protocol::ControlKind;
using testing::SimUnderTest;
using testing::TestReceiver;
using Json = nlohmann::ordered_json;

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// The device id is the bytes 1 to 16, which the trust offer test expects back as Base64, along
// with wake 9. Changing an identity value here means changing what that test expects.
SimConfig test_config(std::vector<ScriptStep> script = default_script()) {
  SimConfig config;
  for (std::size_t index = 0; index < 16; ++index)
    config.identity.device_id[index] = static_cast<std::uint8_t>(index + 1);
  config.identity.signing_public_key.fill(0x5A);
  config.identity.wake = 9;
  config.script = std::move(script);
  return config;
}

// A script that does not parse throws, because a function that returns a value cannot use ASSERT.
// The test then fails with the parser's message and no session is started.
std::vector<ScriptStep> script_of(std::string_view text) {
  auto steps = parse_script(text);
  if (!steps)
    throw std::runtime_error(steps.error().message);
  return *steps;
}

// The simulator's own Hello goes back unchanged, which is enough to start the script. This is why
// the inbound Hello in the record also shows width 2732.
std::vector<std::uint8_t> answer_hello(const usb::PeertalkFrame& hello) { return hello.payload; }

TEST(UsbSession, SendsHelloFirstAnswersPingsAndDeliversTheStroke) {
  SimUnderTest sim(test_config());
  TestReceiver receiver(sim.io, sim.address);

  const auto hello = receiver.next();
  ASSERT_EQ(hello.kind(), ControlKind::Hello);
  ASSERT_EQ(hello.payload.size(), protocol::hello_size);
  auto decoded = protocol::decode_hello(hello.payload);
  ASSERT_TRUE(decoded) << decoded.error().message();
  EXPECT_EQ(decoded->version, 2);
  EXPECT_EQ(decoded->side, protocol::Side::Ipad);
  EXPECT_EQ(decoded->width, 2732);
  EXPECT_EQ(decoded->height, 2048);

  // The answer Hello starts the script; a Ping right behind it is answered with the same eight bytes.
  receiver.send(ControlKind::Hello, answer_hello(hello));
  // Eight different bytes make a wrong byte order or a cut payload visible. The stamp travels with
  // its lowest byte first, so 0x0102030405060708 is recorded below as the hex text
  // 0807060504030201.
  const auto ping = protocol::encode_ping(0x0102030405060708ull);
  receiver.send(ControlKind::Ping, {ping.begin(), ping.end()});

  std::optional<std::vector<std::uint8_t>> pong;
  std::optional<std::string> device_info;
  std::vector<std::uint8_t> events;
  std::size_t batches = 0;
  // The Pong may arrive before, between or after the script's frames, so the loop sorts frames by
  // kind and ends only when it has both the Pong and three event batches.
  while (!pong || batches < 3) {
    const auto frame = receiver.next();
    if (frame.kind() == ControlKind::Pong) {
      pong = frame.payload;
    } else if (frame.kind() == ControlKind::DeviceInfo) {
      EXPECT_EQ(batches, 0u) << "DeviceInfo comes before the events";
      device_info.emplace(frame.payload.begin(), frame.payload.end());
    } else {
      ASSERT_EQ(frame.kind(), ControlKind::Events);
      // Each batch must hold whole events. Otherwise joining the payloads would shift every event
      // after the broken one, and the decoding below would compare the wrong bytes.
      EXPECT_EQ(frame.payload.size() % protocol::pen_event_size, 0u);
      events.insert(events.end(), frame.payload.begin(), frame.payload.end());
      ++batches;
    }
  }
  EXPECT_EQ(*pong, std::vector<std::uint8_t>(ping.begin(), ping.end()));
  // An empty optional is unequal to any text, so this also fails when no DeviceInfo came at all.
  EXPECT_EQ(device_info, encode_device_info(default_device_info()));
  const auto stroke = protocol::decode_event_batch(events, protocol::EventLink::Usb);
  const auto expected = default_stroke();
  // The sizes must agree before the loop, because it indexes the expected stroke with the received
  // stroke's positions.
  ASSERT_EQ(stroke.size(), expected.size());
  for (std::size_t index = 0; index < stroke.size(); ++index) {
    EXPECT_EQ(stroke[index].event_type, expected[index].type);
    EXPECT_EQ(stroke[index].force, expected[index].force);
    EXPECT_EQ(stroke[index].altitude, expected[index].altitude);
    EXPECT_EQ(stroke[index].tick, expected[index].tick);
  }

  // The record holds both directions, the Ping with its stamp.
  testing::run_until(sim.io, [&] { return sim.has_event("scriptDone"); });
  // The record is read only after scriptDone, so the Ping and the three event batches can be
  // counted as final numbers.
  const auto pings = sim.entries_with("kind", "Ping");
  ASSERT_EQ(pings.size(), 1u);
  EXPECT_EQ(pings[0].at("dir"), "in");
  EXPECT_EQ(pings[0].at("stamp"), 0x0102030405060708ull);
  EXPECT_EQ(pings[0].at("hex"), "0807060504030201");
  EXPECT_EQ(sim.entries_with("kind", "Events").size(), 3u);
  const auto hellos = sim.entries_with("kind", "Hello");
  // Both Hellos share one kind and are told apart by direction: the simulator's own comes first,
  // then the receiver's answer.
  ASSERT_EQ(hellos.size(), 2u);
  EXPECT_EQ(hellos[0].at("dir"), "out");
  EXPECT_EQ(hellos[1].at("dir"), "in");
  EXPECT_EQ(hellos[1].at("hello").at("width"), 2732);

  // The receiver's end of the stream ends the session.
  receiver.socket().close();
  testing::run_until(sim.io, [&] { return sim.has_event("closed"); });
  EXPECT_EQ(sim.entries_with("event", "closed").at(0).at("reason"), "the receiver closed the stream");
}

// The receiver never answers the Hello here. The default script sends DeviceInfo ahead of its
// events, so a record without DeviceInfo shows that the script has not begun.
TEST(UsbSession, WaitsForTheAnswerHelloBeforeTheScript) {
  SimUnderTest sim(test_config());
  TestReceiver receiver(sim.io, sim.address);
  ASSERT_EQ(receiver.next().kind(), ControlKind::Hello);
  // A Ping before the answer is still answered, and nothing of the script comes ahead of the Pong.
  const auto ping = protocol::encode_ping(5);
  receiver.send(ControlKind::Ping, {ping.begin(), ping.end()});
  EXPECT_EQ(receiver.next().kind(), ControlKind::Pong);
  EXPECT_FALSE(sim.has_event("scriptDone"));
  EXPECT_TRUE(sim.entries_with("kind", "DeviceInfo").empty());
}

// The fault and the settings are what the simulator is given. The version, width, height and side
// are what the bytes it sends must then hold.
struct HelloCase {
  const char* name;
  Fault fault;
  HelloSettings hello;
  std::uint16_t version, width, height;
  std::uint8_t side;
};

class HelloVariants : public ::testing::TestWithParam<HelloCase> {};

// The bytes are read at fixed offsets and not through decode_hello, so the check does not depend
// on the decoder accepting a wrong version or a zero width.
TEST_P(HelloVariants, SendsTheHelloItIsToldTo) {
  SimConfig config = test_config();
  config.fault = GetParam().fault;
  config.hello = GetParam().hello;
  SimUnderTest sim(config);
  TestReceiver receiver(sim.io, sim.address);
  const auto hello = receiver.next();
  ASSERT_EQ(hello.kind(), ControlKind::Hello);
  ASSERT_EQ(hello.payload.size(), 16u);
  EXPECT_EQ((std::vector<std::uint8_t>(hello.payload.begin(), hello.payload.begin() + 4)), bytes_of("TSLN"));
  // Two-byte fields have the low byte first. A width of 2732 is 0x0AAC, sent as AC 0A, and 0xAC |
  // (0x0A << 8) gives 172 + 2560 = 2732 again.
  EXPECT_EQ(hello.payload[4] | (hello.payload[5] << 8), GetParam().version);
  EXPECT_EQ(hello.payload[6], GetParam().side);
  EXPECT_EQ(hello.payload[8] | (hello.payload[9] << 8), GetParam().width);
  EXPECT_EQ(hello.payload[10] | (hello.payload[11] << 8), GetParam().height);
  // The OR of the three bytes is zero only if each of them is zero, so one check covers bytes 7,
  // 14 and 15. Bytes 12 and 13 are not checked by this test.
  EXPECT_EQ(hello.payload[7] | hello.payload[14] | hello.payload[15], 0);
}

// WrongVersion leaves the settings at their defaults and still expects version 3, so there the
// fault changes the field. ZeroWidth and SideOne use no fault and change the settings instead. The
// case name becomes part of the test name, so it must be unique and made of characters GoogleTest
// accepts.
INSTANTIATE_TEST_SUITE_P(
    Faults, HelloVariants,
    ::testing::Values(
        HelloCase{"Default", Fault::None, {}, 2, 2732, 2048, 0},
        HelloCase{"WrongVersion", Fault::WrongVersion, {}, 3, 2732, 2048, 0},
        HelloCase{"ZeroWidth", Fault::None, {2, 0, 2048, 0, protocol::PencilType::Pencil2, 0}, 2, 0, 2048, 0},
        HelloCase{"SideOne", Fault::None, {2, 1668, 2388, 1, protocol::PencilType::Pencil2, 0}, 2, 1668, 2388, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The connection itself succeeds and then ends without a single frame. The record is checked as
// well, so a Hello that was written but never reached the receiver would also fail the test.
TEST(UsbSession, CloseEarlyEndsTheStreamBeforeHello) {
  SimConfig config = test_config();
  config.fault = Fault::CloseEarly;
  SimUnderTest sim(config);
  TestReceiver receiver(sim.io, sim.address);
  EXPECT_FALSE(receiver.read()) << "a clean end before any frame";
  EXPECT_TRUE(sim.entries_with("dir", "out").empty());
}

TEST(UsbSession, SilentSendsNothingButStillRecordsWhatArrives) {
  SimConfig config = test_config();
  config.fault = Fault::Silent;
  SimUnderTest sim(config);
  TestReceiver receiver(sim.io, sim.address);
  // No Hello arrives that could be sent back, so the receiver's real one is built here.
  const auto hello = protocol::encode_hello(protocol::receiver_hello(protocol::HelloLink::Usb));
  receiver.send(ControlKind::Hello, {hello.begin(), hello.end()});
  const auto ping = protocol::encode_ping(77);
  receiver.send(ControlKind::Ping, {ping.begin(), ping.end()});
  // Once the simulator has read the Ping, any answer would already be on its way: there is none.
  testing::run_until(sim.io, [&] { return !sim.entries_with("kind", "Ping").empty(); });
  EXPECT_TRUE(sim.entries_with("dir", "out").empty());
  // Only the sending half is shut down. The receiver can still read, so the read below would see
  // any late frame before it sees the end of the stream.
  receiver.socket().shutdown(asio::ip::tcp::socket::shutdown_send);
  EXPECT_FALSE(receiver.read()) << "the simulator closes only after the receiver did, sending nothing";
}

// The stalled session is tested from both ends: the socket must stop accepting bytes, and the
// record must show nothing read and nothing sent after the Hello.
TEST(UsbSession, StallSendsHelloThenNeitherReadsNorWrites) {
  SimConfig config = test_config();
  config.fault = Fault::Stall;
  SimUnderTest sim(config);
  TestReceiver receiver(sim.io, sim.address);
  ASSERT_EQ(receiver.next().kind(), ControlKind::Hello);
  testing::run_until(sim.io, [&] { return sim.has_event("stalled"); });

  // Nobody drains the stream: the kernel's buffers fill up and a write stops being accepted.
  auto& socket = receiver.socket();
  // A blocking write would hang the test once the buffers are full. In non-blocking mode the same
  // moment is reported as would_block, which is the result the loop waits for.
  socket.non_blocking(true);
  const std::vector<std::uint8_t> chunk(64 * 1024, 0);
  std::size_t written = 0;
  bool refused = false;
  // The limit of 256 MiB, 4096 full chunks of 64 KiB, keeps the loop finite if the writes are
  // never refused. The test then fails at the check below and does not run on.
  while (written < 256u * 1024 * 1024) {
    std::error_code error;
    const std::size_t count = socket.write_some(asio::buffer(chunk), error);
    if (error == asio::error::would_block) {
      refused = true;
      break;
    }
    ASSERT_FALSE(error) << error.message();
    written += count;
  }
  EXPECT_TRUE(refused) << "the simulator kept reading";
  // A context that has stopped runs no handlers until it is restarted. The poll then gives the
  // simulator its chance to take in the waiting bytes, so the empty inbound record below means
  // that it chose not to read.
  sim.io.restart();
  sim.io.poll();
  EXPECT_EQ(sim.entries_with("dir", "in").size(), 0u);
  // The one outbound entry is the Hello received at the start.
  EXPECT_EQ(sim.entries_with("dir", "out").size(), 1u);

  // The receiver's socket is still open here, so it is the server's stop that ends the stalled
  // session and gives the recorded reason.
  sim.server->stop();
  testing::run_until(sim.io, [&] { return sim.has_event("closed"); });
  EXPECT_EQ(sim.entries_with("event", "closed").at(0).at("reason"), "stalled until the stream was closed");
}

// The whole exchange runs in order: the offer, the receiver's reply, the commit, then two Revokes.
// Later steps use values from earlier ones, since the reply needs the offer's nonce and the revoke
// token needs the secret, both ids and that nonce.
TEST(UsbSession, RunsTheTrustOfferReadsTheReplyAndCommits) {
  SimUnderTest sim(test_config(script_of(R"({"op":"trust","endpoint":"production"})")));
  TestReceiver receiver(sim.io, sim.address);
  receiver.send(ControlKind::Hello, answer_hello(receiver.next()));

  const auto offer_frame = receiver.next();
  ASSERT_EQ(offer_frame.kind(), ControlKind::UsbTrust);
  const auto offer = Json::parse(offer_frame.payload.begin(), offer_frame.payload.end());
  std::vector<std::string> keys;
  // Json is the ordered variant here, which keeps the keys as they were sent. The plain
  // nlohmann::json type would sort them, and this comparison could not see their order.
  for (const auto& [key, value] : offer.items())
    keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "endpoint", "deviceID", "signingPublicKey", "nonce", "model",
                                            "wake", "committed"}));
  EXPECT_EQ(offer.at("version"), 1);
  EXPECT_EQ(offer.at("endpoint"), "production");
  // This is the Base64 text of the bytes 1 to 16 that test_config put into the device id.
  EXPECT_EQ(offer.at("deviceID"), "AQIDBAUGBwgJCgsMDQ4PEA==");
  EXPECT_EQ(base64_decode(offer.at("signingPublicKey").get<std::string>())->size(), 32u);
  const auto nonce = base64_decode(offer.at("nonce").get<std::string>());
  ASSERT_TRUE(nonce);
  EXPECT_EQ(nonce->size(), 16u);
  EXPECT_EQ(offer.at("model"), "iPad8,11");
  EXPECT_EQ(offer.at("wake"), 9);
  EXPECT_EQ(offer.at("committed"), false);

  std::array<std::uint8_t, 32> secret{};
  secret.fill(0xC3);
  std::array<std::uint8_t, 16> local_id{};
  local_id.fill(0x11);
  std::array<std::uint8_t, 32> host_key{};
  host_key.fill(0x22);
  // The reply repeats the offer's nonce text exactly. With another nonce the offer is refused and
  // no commit follows, as the next test shows.
  const std::string reply = R"({"hostName":"DESK-7","hostPlatform":"windows","nonce":")" +
                            offer.at("nonce").get<std::string>() + R"(","peer":")" + base64_encode(local_id) +
                            R"(","sharedSecret":")" + base64_encode(secret) + R"(","signingPublicKey":")" +
                            base64_encode(host_key) + R"(","version":1})";
  receiver.send(ControlKind::UsbTrust, bytes_of(reply));

  const auto commit_frame = receiver.next();
  ASSERT_EQ(commit_frame.kind(), ControlKind::UsbTrust);
  auto commit = Json::parse(commit_frame.payload.begin(), commit_frame.payload.end());
  EXPECT_EQ(commit.at("committed"), true);
  // Putting the flag back lets one comparison cover every other key, so a commit that changed,
  // lost or added a value would fail.
  commit["committed"] = false;
  EXPECT_EQ(commit, offer) << "the commit repeats the offer";

  // A Revoke carrying this exchange's host-revoke token is recognised; another one is not.
  std::array<std::uint8_t, 16> nonce_bytes{};
  std::copy(nonce->begin(), nonce->end(), nonce_bytes.begin());
  std::array<std::uint8_t, 16> device_id{};
  std::copy_n(test_config().identity.device_id.begin(), 16, device_id.begin());
  // The false flag selects the tag for the production endpoint, which the script's offer named.
  // The device's id goes before the receiver's id, and swapping them would give a token for
  // another exchange.
  const auto token = protocol::host_revoke_tag(secret, false, device_id, local_id, nonce_bytes);
  receiver.send(ControlKind::Revoke, {token.begin(), token.end()});
  // The second token has the right length of 32 bytes, so it has to be refused for its value and
  // not for its size.
  receiver.send(ControlKind::Revoke, std::vector<std::uint8_t>(32, 0));
  // Revokes get no answer frame to wait for, so the record is the sign that both have been read.
  testing::run_until(sim.io, [&] { return sim.entries_with("kind", "Revoke").size() == 2; });
  const auto revokes = sim.entries_with("kind", "Revoke");
  EXPECT_EQ(revokes[0].at("tokenMatches"), true);
  EXPECT_EQ(revokes[1].at("tokenMatches"), false);

  // The offer and the commit are UsbTrust entries too, so the search filters by direction to find
  // the reply. If there is none it returns a null Json, for which contains() is false, and the
  // ASSERT below stops the test before at() could throw.
  const auto trust_in = [&] {
    for (const auto& entry : sim.entries_with("kind", "UsbTrust"))
      if (entry.at("dir") == "in")
        return entry;
    return Json();
  }();
  ASSERT_TRUE(trust_in.contains("trust"));
  EXPECT_EQ(trust_in.at("trust").at("hostName"), "DESK-7");
  EXPECT_EQ(trust_in.at("trust").at("nonceMatches"), true);
  // The record keeps a digest of the secret, which lets a test confirm that the right secret
  // arrived without the secret being written down.
  EXPECT_EQ(trust_in.at("trust").at("sharedSecretSha256"), hex_encode(crypto::sha256(secret)));
  // No secret and no token reaches the record.
  std::string record;
  // All entries are joined and searched as text, so a leak in any field is found. The secret is
  // looked for both as Base64, its form in the reply, and as hex, the form the record uses for
  // payload bytes.
  for (const auto& entry : sim.recorder->entries())
    record += entry.dump() + "\n";
  EXPECT_EQ(record.find(base64_encode(secret)), std::string::npos);
  EXPECT_EQ(record.find(hex_encode(secret)), std::string::npos);
  EXPECT_EQ(record.find(hex_encode(token)), std::string::npos);
}

// Two offers fail in different ways: the first gets no reply and the second gets one with a
// foreign nonce. The raw frame after them, whose hex 7b7d is the text {}, shows that the script
// carries on after both.
TEST(UsbSession, TrustWithoutAReplyOrWithAForeignNonceIsNotCommitted) {
  // A zero reply limit gives up at once, as when the receiver has no signing key and stays silent.
  SimUnderTest sim(test_config(script_of(R"({"op":"trust","replyTimeoutMs":0}
{"op":"trust","endpoint":"lab"}
{"op":"frame","type":3,"hex":"7b7d"})")));
  TestReceiver receiver(sim.io, sim.address);
  receiver.send(ControlKind::Hello, answer_hello(receiver.next()));
  EXPECT_EQ(receiver.next().kind(), ControlKind::UsbTrust);
  const auto second = receiver.next();
  ASSERT_EQ(second.kind(), ControlKind::UsbTrust);
  EXPECT_EQ(Json::parse(second.payload.begin(), second.payload.end()).at("endpoint"), "lab");
  // The second offer has arrived, so the first step must already have given up and recorded it.
  EXPECT_TRUE(sim.has_event("trustNoReply"));

  std::array<std::uint8_t, 32> filler{};
  // The reply is well formed, with 16 bytes for the peer and 32 for the secret and the key, so the
  // nonce is the only reason left to refuse it.
  const std::string reply = R"({"hostName":"D","hostPlatform":"windows","nonce":"AAAAAAAAAAAAAAAAAAAAAA==","peer":")" +
                            base64_encode(std::span(filler).first(16)) + R"(","sharedSecret":")" +
                            base64_encode(filler) + R"(","signingPublicKey":")" + base64_encode(filler) +
                            R"(","version":1})";
  receiver.send(ControlKind::UsbTrust, bytes_of(reply));
  // The script goes on without a commit: the next frame is the raw DeviceInfo.
  const auto next = receiver.next();
  EXPECT_EQ(next.kind(), ControlKind::DeviceInfo);
  EXPECT_EQ(next.payload, bytes_of("{}"));
  const auto refused = sim.entries_with("event", "trustRefused");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].at("reason"), "the reply's nonce is not the offer's");
}

TEST(UsbSession, ClosesOnDisconnect) {
  // The braces pass an empty script and not the default one, so no step can close the stream and
  // the Disconnect alone ends the session.
  SimUnderTest sim(test_config({}));
  TestReceiver receiver(sim.io, sim.address);
  receiver.send(ControlKind::Hello, answer_hello(receiver.next()));
  receiver.send(ControlKind::Disconnect, {0x01});
  EXPECT_FALSE(receiver.read());
  const auto disconnects = sim.entries_with("kind", "Disconnect");
  ASSERT_EQ(disconnects.size(), 1u);
  EXPECT_EQ(disconnects[0].at("hex"), "01");
  EXPECT_EQ(sim.entries_with("event", "closed").at(0).at("reason"), "the receiver sent Disconnect");
}

// Each step is seen from the receiver's side. The second event frame is read only after the
// ActiveArea goes out, because the await step holds the script until that kind arrives.
TEST(UsbSession, ScriptSendsRawFramesAwaitsKindsAndCloses) {
  SimUnderTest sim(test_config(script_of(R"({"op":"frame","type":2,"hex":")" + std::string(100, 'a') + R"("}
{"op":"await","kind":"ActiveArea"}
{"op":"events","events":[{"type":"TipDown","x":0.5,"y":0.5,"force":0.5}]}
{"op":"close"})")));
  TestReceiver receiver(sim.io, sim.address);
  receiver.send(ControlKind::Hello, answer_hello(receiver.next()));
  const auto raw = receiver.next();
  EXPECT_EQ(raw.kind(), ControlKind::Events);
  // The 100 hex digits make 50 bytes. Events are 24 bytes long, so two of them take 48 and 2 bytes
  // are left over.
  EXPECT_EQ(raw.payload.size(), 50u) << "an event body of a size the receiver must refuse";

  const std::string area = R"({"iPadRegion":{"x":0,"y":0,"width":1,"height":1}})";
  receiver.send(ControlKind::ActiveArea, bytes_of(area));
  const auto events = receiver.next();
  ASSERT_EQ(events.kind(), ControlKind::Events);
  EXPECT_EQ(events.payload.size(), 24u);
  EXPECT_FALSE(receiver.read()) << "the script's close";

  const auto areas = sim.entries_with("kind", "ActiveArea");
  ASSERT_EQ(areas.size(), 1u);
  EXPECT_EQ(areas[0].at("json").at("iPadRegion").at("width"), 1);
  EXPECT_EQ(sim.entries_with("event", "closed").at(0).at("reason"), "the script closed the stream");
}

// The first step has a zero limit and a file that is never made, so it times out. The second has
// no limit in the script and waits for a file that the test creates later.
TEST(UsbSession, AwaitFileHoldsTheScriptUntilTheFileExistsOrItsLimitPasses) {
  tessaline::testing::ScratchFolder folder;
  const auto cue = folder.path() / "next";
  SimUnderTest sim(test_config(script_of(R"({"op":"awaitFile","path":")" + (folder.path() / "never").string() +
                                         R"(","timeoutMs":0}
{"op":"awaitFile","path":")" + cue.string() +
                                         R"("}
{"op":"events","events":[{"type":"PencilDoubleTap"}]}
{"op":"close"})")));
  TestReceiver receiver(sim.io, sim.address);
  receiver.send(ControlKind::Hello, answer_hello(receiver.next()));
  // The time-out of the first step shows that the script has moved on. Only then does an empty
  // list of Events say anything about the second step.
  testing::run_until(sim.io, [&] { return !sim.entries_with("event", "awaitTimedOut").empty(); });
  EXPECT_EQ(sim.entries_with("event", "awaitTimedOut").at(0).at("file"), (folder.path() / "never").string());
  EXPECT_TRUE(sim.entries_with("kind", "Events").empty()) << "the second step waits for its file";

  std::ofstream(cue).put('\n');
  const auto events = receiver.next();
  ASSERT_EQ(events.kind(), ControlKind::Events);
  EXPECT_FALSE(receiver.read()) << "the script's close";
  // The count is still one, so the second step ended because its file appeared and not because a
  // limit passed.
  EXPECT_EQ(sim.entries_with("event", "awaitTimedOut").size(), 1u);
}

TEST(UsbSession, AwaitLineGoesOnWithEachLineOnStdin) {
  // Three batches of one event each are separated by awaitLine steps. The event type of each frame
  // therefore tells how far the script has come.
  auto config = test_config(script_of(R"({"op":"events","events":[{"type":"TipDown","x":0.5,"y":0.5,"force":0.5}]}
{"op":"awaitLine"}
{"op":"events","events":[{"type":"Move","x":0.6,"y":0.5,"force":0.5}]}
{"op":"awaitLine"}
{"op":"events","events":[{"type":"TipUp","x":0.6,"y":0.5}]}
{"op":"awaitLine","timeoutMs":50}
{"op":"close"})"));
  // The test and the simulator share this queue, so a push here takes the place of a line typed on
  // stdin.
  auto lines = std::make_shared<ControlLines>();
  config.control_lines = lines;
  SimUnderTest sim(std::move(config));
  TestReceiver receiver(sim.io, sim.address);
  receiver.send(ControlKind::Hello, answer_hello(receiver.next()));
  const auto type_of = [](const usb::PeertalkFrame& frame) {
    // The at() call throws on an empty batch, which fails the test where plain indexing would read
    // past the end.
    return protocol::decode_event_batch(frame.payload, protocol::EventLink::Usb).at(0).event_type;
  };
  EXPECT_EQ(type_of(receiver.next()), protocol::EventType::TipDown);
  lines->push("go");
  EXPECT_EQ(type_of(receiver.next()), protocol::EventType::Move);
  lines->push("go"); // a line that comes before its step is taken when the step begins
  EXPECT_EQ(type_of(receiver.next()), protocol::EventType::TipUp);
  EXPECT_FALSE(receiver.read()) << "the last step gave up without a line, then the script closed";
  const auto timed_out = sim.entries_with("event", "awaitTimedOut");
  // Three steps waited for a line and two lines were pushed, so just the last step, with its limit
  // of 50 ms, may have timed out.
  ASSERT_EQ(timed_out.size(), 1u);
  EXPECT_EQ(timed_out[0].at("kind"), "line");
}

// CloseEarly makes each session end by itself, so two connections in turn give two complete
// sessions on one server.
TEST(UsbSession, EveryConnectionIsANewSession) {
  SimConfig config = test_config({});
  config.fault = Fault::CloseEarly;
  SimUnderTest sim(config);
  for (int attempt = 0; attempt < 2; ++attempt) {
    TestReceiver receiver(sim.io, sim.address);
    EXPECT_FALSE(receiver.read());
  }
  // The receiver seeing the end of a stream does not prove that the record has its closed entry
  // yet, so the test waits for both entries before reading the second.
  testing::run_until(sim.io, [&] { return sim.entries_with("event", "closed").size() == 2; });
  EXPECT_EQ(sim.server->sessions_started(), 2u);
  EXPECT_EQ(sim.entries_with("event", "closed").at(1).at("session"), 2);
}

} // namespace
} // namespace tessaline::ipad_sim
