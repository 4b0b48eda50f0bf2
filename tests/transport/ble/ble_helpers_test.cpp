/*
 * Checks the Bluetooth helpers that work without a radio link: error wording, frame splitting, the
 * pre-pairing buffer, retry logging, name and id formatting, and the retire deadline. Most tests
 * compare a helper's result with literal text, so a change of wording in a helper has to be made
 * here too. Tables of cases go through one loop where a helper has several kinds of input. The
 * deadline tests build their instants by hand from a zero SteadyTime, so nothing here sleeps or
 * depends on the real clock.
 */
#include <gtest/gtest.h>

#include "tests/support/log_capture.hpp"
#include "transport/ble/ble_errors.hpp"
#include "transport/ble/ble_text.hpp"
#include "transport/ble/frame_kind.hpp"
#include "transport/ble/gatt_checks.hpp"
#include "transport/ble/pre_pairing_buffer.hpp"
#include "transport/ble/retire_signal.hpp"
#include "transport/ble/retry_log.hpp"

namespace tessaline::ble {
namespace {

using namespace std::chrono_literals;
using platform::GattCommunicationStatus;

// The tail that check_gatt_status puts on its failures. The descriptor write messages further down
// end without it, so it is not common to the two checks.
constexpr std::string_view pairing_advice =
    "; unlock the iPad, keep Tessaline open, and verify Windows Bluetooth pairing";

TEST(ClassifyWindowsError, TheRadioBeingOffHasItsOwnAdvice) {
  EXPECT_EQ(classify_windows_error({platform::radio_unavailable_code, "The device is not ready for use."}).message(),
            "Bluetooth is turned off. Turn it on in Windows Settings, or connect the iPad with USB-C.");
  // Any system text is kept behind a general prefix here, whereas the radio-off case above drops
  // "The device is not ready for use." and gives its own advice.
  EXPECT_EQ(classify_windows_error({platform::radio_busy_code, "The requested resource is in use."}).message(),
            "Windows Bluetooth API: The requested resource is in use.");
}

TEST(GattChecks, StatusesOtherThanSuccessNameWhatFailed) {
  EXPECT_TRUE(check_gatt_status(GattCommunicationStatus::success, "service discovery"));
  struct Case {
    GattCommunicationStatus status;
    std::string what;
    std::string expected;
  };
  const Case cases[] = {
      {GattCommunicationStatus::unreachable, "service discovery",
       "Bluetooth service discovery failed (GattCommunicationStatus(1))" + std::string(pairing_advice)},
      {GattCommunicationStatus::access_denied, "control write",
       "Bluetooth control write failed (GattCommunicationStatus(3))" + std::string(pairing_advice)},
  };
  for (const Case& c : cases) {
    auto checked = check_gatt_status(c.status, c.what);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().message(), c.expected);
  }
}

TEST(GattChecks, ADescriptorWriteNamesTheAttCodeOnlyWhenThePeerGaveOne) {
  EXPECT_TRUE(check_descriptor_write({GattCommunicationStatus::success, std::nullopt}, "event CCCD=1"));
  // The ATT code is printed as two hex digits, 0x0D, next to the decimal status 2. With nullopt,
  // as in the case below, the whole ATT part is left out instead of being shown as zero.
  auto with_att = check_descriptor_write({GattCommunicationStatus::protocol_error, 0x0D}, "event CCCD=1");
  ASSERT_FALSE(with_att);
  EXPECT_EQ(with_att.error().message(),
            "Bluetooth event CCCD=1 notification descriptor write failed (GattCommunicationStatus(2), ATT 0x0D)");
  auto without = check_descriptor_write({GattCommunicationStatus::unreachable, std::nullopt}, "control CCCD=0");
  ASSERT_FALSE(without);
  EXPECT_EQ(without.error().message(),
            "Bluetooth control CCCD=0 notification descriptor write failed (GattCommunicationStatus(1))");
}

TEST(FrameKind, SplitsTheKindFromThePayload) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string expected; // the kind's name and payload size, or the error
    std::string_view name;
  };
  // The first byte is the kind and is not counted in the payload: {1, 0xAA, 0xBB} gives Hello with
  // 2 bytes. Kind 15 is accepted while 0 and 16 are refused, which pins both edges of the range,
  // and an empty value has an error of its own.
  const Case cases[] = {
      {{15}, "UsbTrust 0", "UsbTrust"},
      {{1, 0xAA, 0xBB}, "Hello 2", "Hello"},
      {{12, 0}, "Secure 1", "Secure"},
      {{}, "empty Bluetooth characteristic value", "unknown frame"},
      {{0}, "unknown Bluetooth frame type 0", "unknown frame"},
      {{16, 1}, "unknown Bluetooth frame type 16", "unknown frame"},
      {{255}, "unknown Bluetooth frame type 255", "unknown frame"},
  };
  for (const Case& c : cases) {
    auto parts = frame_kind(c.bytes);
    const std::string got =
        parts ? std::string(protocol::control_kind_name(parts->kind)) + " " + std::to_string(parts->payload.size())
              : parts.error().message();
    EXPECT_EQ(got, c.expected);
    // The name lookup has no error path: empty and unknown input both read "unknown frame", so it
    // can be used on bytes that frame_kind refuses.
    EXPECT_EQ(frame_kind_name(c.bytes), c.name);
  }
}

TEST(PrePairingBuffer, HoldsExactly16384BytesInAtMost32Chunks) {
  PrePairingBuffer bytes;
  const std::vector<std::uint8_t> half(8192, 1);
  ASSERT_TRUE(bytes.push(half));
  ASSERT_TRUE(bytes.push(half));
  EXPECT_EQ(bytes.bytes(), 16384u);
  // 8192 + 8192 fills the byte limit exactly, so a single further byte is refused. The refused
  // chunk is not kept, and the count stays at 2.
  auto over = bytes.push(std::vector<std::uint8_t>(1, 2));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "too much secure Bluetooth data arrived before pairing completed");
  EXPECT_EQ(bytes.chunks(), 2u);

  // These 32 chunks hold one byte each, 32 bytes in all, so the next refusal can come from the
  // chunk limit alone and not from the byte limit.
  PrePairingBuffer chunks;
  for (int index = 0; index < 32; ++index)
    ASSERT_TRUE(chunks.push(std::vector<std::uint8_t>(1, static_cast<std::uint8_t>(index))));
  EXPECT_FALSE(chunks.push(std::vector<std::uint8_t>(1, 32)));
  auto kept = chunks.take();
  ASSERT_EQ(kept.size(), 32u);
  // Chunks come back in arrival order, 0 to 31; the refused chunk holding 32 is absent.
  EXPECT_EQ(kept.front(), std::vector<std::uint8_t>{0});
  EXPECT_EQ(kept.back(), std::vector<std::uint8_t>{31});
  EXPECT_EQ(chunks.chunks(), 0u);
  // A chunk of the full 16384 bytes fits only if the byte count was reset along with the chunk
  // count.
  EXPECT_TRUE(chunks.push(std::vector<std::uint8_t>(16384, 3))); // taking empties it
}

TEST(RetryLog, WarnsOnceForARepeatedErrorAndAgainForADifferentOne) {
  tessaline::testing::LogCapture log;
  RetryLogMemory memory;
  log_retry("discovery", "radio off", 1, memory);
  log_retry("discovery", "radio off", 2, memory);
  // The error text is the same as before but the stage is not, so this warns again: a repeat means
  // the same stage and the same error.
  log_retry("session", "radio off", 4, memory);
  // Without this the next call would repeat the one before it and drop to debug level.
  memory.forget();
  log_retry("session", "radio off", 8, memory);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "warning [bluetooth] discovery ended: radio off; retrying in 1s",
                             "debug [bluetooth] discovery failed again: radio off; retrying in 2s",
                             "warning [bluetooth] session ended: radio off; retrying in 4s",
                             "warning [bluetooth] session ended: radio off; retrying in 8s",
                         }));
}

TEST(HostName, ABlankOrMissingComputerNameReadsWindowsPc) {
  EXPECT_EQ(host_name_from(std::nullopt), "Windows PC");
  EXPECT_EQ(host_name_from(std::string("   ")), "Windows PC");
  EXPECT_EQ(host_name_from(std::string("")), "Windows PC");
  EXPECT_EQ(host_name_from(std::string("STUDIO-PC")), "STUDIO-PC");
}

TEST(PeerIdHex, Is32LowerCaseDigits) {
  std::array<std::uint8_t, 16> id{};
  // The bytes run from a0 to af, so each has a letter as its first digit and upper-case output
  // would fail the comparison.
  for (std::size_t index = 0; index < id.size(); ++index)
    id[index] = static_cast<std::uint8_t>(0xA0 + index);
  EXPECT_EQ(peer_id_hex(id), "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
}

TEST(Requirements, HelloFirstAndRunning) {
  EXPECT_TRUE(require_hello_first(true));
  EXPECT_EQ(require_hello_first(false).error().message(), "Bluetooth metadata arrived before the secure Hello");
  auto [sender, receiver] = channels::watch<RetireDeadline>(std::nullopt);
  EXPECT_TRUE(require_running(receiver));
  // An empty deadline means running. No clock is passed to require_running, so the transport
  // counts as stopped once a deadline is set, whether or not it has been reached.
  sender.send(SteadyTime{} + 1s);
  EXPECT_EQ(require_running(receiver).error().message(), "Bluetooth transport stopped");
}

TEST(RetireDeadline, ClampsToTheEarlierInstantAndRunsCleanupOnlyWhenDue) {
  auto [sender, receiver] = channels::watch<RetireDeadline>(std::nullopt);
  const SteadyTime base{};
  // With no retire deadline the given instant passes through unchanged. Once one is set at 300ms
  // the earlier of the two wins: 5s becomes 300ms, but 100ms stays.
  EXPECT_EQ(clamp_to_retire_deadline(base + 5s, receiver), base + 5s);
  sender.send(base + 300ms);
  EXPECT_EQ(clamp_to_retire_deadline(base + 5s, receiver), base + 300ms);
  EXPECT_EQ(clamp_to_retire_deadline(base + 100ms, receiver), base + 100ms);
  int cleaned = 0;
  // The instant that counts is the clamped one, 300ms, and not the 5s passed in. One nanosecond
  // before it the callback must not run; at exactly 300ms it does, which leaves the count at 1.
  EXPECT_FALSE(retire_due(base + 5s, base + 300ms - 1ns, receiver, [&] { ++cleaned; }));
  EXPECT_TRUE(retire_due(base + 5s, base + 300ms, receiver, [&] { ++cleaned; }));
  EXPECT_EQ(cleaned, 1);
}

} // namespace
} // namespace tessaline::ble
