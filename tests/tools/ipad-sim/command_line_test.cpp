/*
 * Feeds flag lists to parse_command_line and checks the options, or the exact error text, that
 * come back. No simulator is started, though one refused case does try to open a script file. The
 * accepted lists are checked field by field, and the last test walks a table of refused ones. The
 * mode decides which part of the options is checked: config for the cable, wifi for Wi-Fi, and the
 * listen address for all three modes.
 */
#include <gtest/gtest.h>

#include "support/base64.hpp"
#include "tools/ipad-sim/command_line.hpp"

namespace tessaline::ipad_sim {
namespace {

// Lets a test write its flags as a braced list. The vector dies when this returns and its elements
// are only views, so the options that come back must not depend on either.
Result<SimOptions> parse(std::vector<std::string_view> arguments) { return parse_command_line(arguments); }

TEST(CommandLine, DefaultsAreAWellBehavedIpadOnAFreeLoopbackPort) {
  auto options = parse({});
  ASSERT_TRUE(options) << options.error().message;
  EXPECT_EQ(options->mode, SimMode::Usb);
  // Port 0 asks the system to pick a free port at bind time, so simulators running side by side do
  // not collide.
  EXPECT_EQ(options->listen, "127.0.0.1:0");
  EXPECT_FALSE(options->record);
  EXPECT_EQ(options->config.fault, Fault::None);
  EXPECT_EQ(options->config.hello.version, 2);
  EXPECT_EQ(options->config.hello.width, 2732);
  EXPECT_EQ(options->config.hello.height, 2048);
  EXPECT_EQ(options->config.hello.side, 0);
  EXPECT_EQ(options->config.script, default_script());
  // Two runs draw two identities.
  auto other = parse({});
  ASSERT_TRUE(other);
  // The ids are drawn at random, so this compares two separate parses; an id fixed in the code
  // would make both equal and fail here.
  EXPECT_NE(options->config.identity.device_id, other->config.identity.device_id);
}

TEST(CommandLine, ReadsEveryFlag) {
  const std::array<std::uint8_t, 16> device_id{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  std::array<std::uint8_t, 32> key{};
  key.fill(7);
  // The argument list holds views, so the encoded text needs strings of its own that live through
  // the parse.
  const std::string id_text = base64_encode(device_id);
  const std::string key_text = base64_encode(key);
  auto options = parse({"--usb",
                        "--port",
                        "4100",
                        "--record",
                        "/tmp/r.jsonl",
                        "--trust",
                        "lab",
                        "--fault",
                        "stall",
                        "--hello-version",
                        "3",
                        "--surface",
                        "0x2048",
                        "--side",
                        "1",
                        "--pencil-type",
                        "4",
                        "--device-id",
                        id_text,
                        "--signing-public-key",
                        key_text,
                        "--wake",
                        "77",
                        "--model",
                        "iPad13,4"});
  ASSERT_TRUE(options) << options.error().message;
  // --port alone changes just the port; the host stays the loopback default.
  EXPECT_EQ(options->listen, "127.0.0.1:4100");
  EXPECT_EQ(options->record, std::filesystem::path("/tmp/r.jsonl"));
  EXPECT_EQ(options->config.fault, Fault::Stall);
  EXPECT_EQ(options->config.hello.version, 3);
  // The surface text 0x2048 is a width of 0 and a height of 2048, not a hexadecimal number. A zero
  // width is accepted, which lets a test send a Hello with an unusable size.
  EXPECT_EQ(options->config.hello.width, 0);
  EXPECT_EQ(options->config.hello.height, 2048);
  EXPECT_EQ(options->config.hello.side, 1);
  // 4 is the top of the accepted range; the refusal table below covers 0, just under its bottom.
  EXPECT_EQ(options->config.hello.pencil_type, protocol::PencilType::UsbC);
  EXPECT_EQ(options->config.identity.device_id, device_id);
  EXPECT_EQ(options->config.identity.signing_public_key, key);
  EXPECT_EQ(options->config.identity.wake, 77u);
  EXPECT_EQ(options->config.identity.model, "iPad13,4");
  // --trust runs the exchange first, before the default script.
  ASSERT_EQ(options->config.script.size(), default_script().size() + 1);
  // The size check above makes front() valid, and std::get throws if the first step is of another
  // kind, so this also proves the order.
  EXPECT_EQ(std::get<step::Trust>(options->config.script.front()).endpoint, "lab");
}

TEST(CommandLine, RadioModeListensOnAUnixSocket) {
  auto given = parse({"--ble", "--listen", "unix:/tmp/peripheral.sock"});
  ASSERT_TRUE(given) << given.error().message;
  EXPECT_EQ(given->mode, SimMode::Ble);
  EXPECT_EQ(given->listen, "unix:/tmp/peripheral.sock");
  // With no --listen the parser makes up a socket path itself. The path in between is not fixed,
  // so the checks cover its two ends: an absolute path after the unix: prefix, and the .sock
  // suffix.
  auto fresh = parse({"--ble"});
  ASSERT_TRUE(fresh) << fresh.error().message;
  EXPECT_TRUE(fresh->listen.starts_with("unix:/")) << fresh->listen;
  EXPECT_TRUE(fresh->listen.ends_with(".sock")) << fresh->listen;
}

TEST(CommandLine, WifiTakesItsIdentityBindAddressServiceTypeAndFault) {
  const std::array<std::uint8_t, 16> device_id{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
  std::array<std::uint8_t, 32> seed{};
  seed.fill(3);
  const std::string id_text = base64_encode(device_id);
  const std::string seed_text = base64_encode(seed);
  // The fault names are the mode's, whichever order the flags come in.
  auto options =
      parse({"--fault", "wrong-signature", "--wifi", "--port", "5300", "--bind", "10.77.0.2", "--device-id", id_text,
             "--signing-seed", seed_text, "--service-type", "_tessalinelab._udp", "--surface", "1024x768"});
  ASSERT_TRUE(options) << options.error().message;
  EXPECT_EQ(options->mode, SimMode::Wifi);
  // The address is put together from two flags, --bind for the host and --port for the port.
  EXPECT_EQ(options->listen, "10.77.0.2:5300");
  EXPECT_EQ(options->wifi.fault, WifiFault::WrongSignature);
  EXPECT_EQ(options->wifi.identity.id, device_id);
  EXPECT_EQ(options->wifi.identity.seed, seed);
  EXPECT_EQ(options->wifi.service_type, "_tessalinelab._udp");
  EXPECT_EQ(options->wifi.hello.width, 1024);
  EXPECT_EQ(options->wifi.hello.height, 768);
  // Without --script or --trust, Wi-Fi runs the same default script as the cable mode.
  EXPECT_EQ(options->wifi.script, default_script());

  auto defaults = parse({"--wifi", "--bind", "::1"});
  ASSERT_TRUE(defaults) << defaults.error().message;
  // An IPv6 host is put in brackets so that its own colons cannot be taken for the one before the
  // port: ::1 with port 0 becomes [::1]:0.
  EXPECT_EQ(defaults->listen, "[::1]:0");
  EXPECT_EQ(defaults->wifi.fault, WifiFault::None);
  EXPECT_EQ(defaults->wifi.service_type, "_tessaline._udp");
  auto other = parse({"--wifi"});
  ASSERT_TRUE(other) << other.error().message;
  EXPECT_EQ(other->listen, "127.0.0.1:0");
  EXPECT_NE(defaults->wifi.identity.seed, other->wifi.identity.seed); // each run draws its own key
}

TEST(CommandLine, RefusesBadFlags) {
  // The views may sit in the table because they point at string literals, which live as long as
  // the program.
  struct Case {
    std::vector<std::string_view> arguments;
    std::string error;
  };
  // The first two rows are a pair: stall is a cable fault and is refused with --wifi, while
  // wrong-signature is a Wi-Fi fault and is refused without it. AAAA is valid Base64 but decodes
  // to 3 bytes, so it fails on length, not on form. A known flag that comes last without its value
  // gets a different message from an unknown flag that has one.
  const Case cases[] = {
      {{"--wifi", "--fault", "stall"}, "unknown Wi-Fi fault stall"},
      {{"--fault", "wrong-signature"}, "unknown fault wrong-signature"},
      {{"--bind", "127.0.0.2"}, "--bind needs --wifi"},
      {{"--wifi", "--bind", "localhost"}, "--bind needs an IP address: localhost"},
      {{"--wifi", "--listen", "unix:/tmp/x.sock"}, "unix:PATH needs --ble"},
      {{"--wifi", "--signing-seed", "AAAA"}, "--signing-seed needs standard Base64 of 32 bytes"},
      {{"--listen", "unix:/tmp/x.sock"}, "unix:PATH needs --ble"},
      {{"--fault", "sleepy"}, "unknown fault sleepy"},
      {{"--trust", "staging"}, "--trust needs production or lab"},
      {{"--port", "70000"}, "--port needs a number from 0 to 65535"},
      {{"--surface", "2732"}, "--surface needs WIDTHxHEIGHT"},
      {{"--pencil-type", "0"}, "--pencil-type needs a number from 1 to 4"},
      {{"--device-id", "AAAA"}, "--device-id needs standard Base64 of 16 bytes"},
      {{"--record"}, "unknown flag or missing value: --record"},
      {{"--colour", "red"}, "unknown flag: --colour"},
      {{"--script", "/nonexistent/script.jsonl"}, "cannot read script /nonexistent/script.jsonl"},
  };
  for (const Case& c : cases) {
    auto options = parse(c.arguments);
    // ASSERT rather than EXPECT, since error() below has nothing to give when the parse succeeded;
    // the expected text names the row that failed.
    ASSERT_FALSE(options) << c.error;
    // The whole message is compared, so a change of wording in the parser needs the same change in
    // this table.
    EXPECT_EQ(options.error().message, c.error);
  }
}

} // namespace
} // namespace tessaline::ipad_sim
