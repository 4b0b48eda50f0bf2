/*
 * Pins down two decisions taken from a status snapshot: whether it is recent enough by a given
 * clock, and whether a device in it may be paired or reconnected. Both tests are tables whose rows
 * build a new snapshot, so nothing carries over between rows. The last argument of
 * find_status_device picks the question, true for pairing and false for reconnecting.
 */
#include "app/settings/status_queries.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tessaline::settings {
namespace {

// The limit is inclusive: an age of 10,000 ms is fresh and 10,001 ms is not. A stamp ahead of the
// clock is fresh however far ahead it lies.
TEST(StatusFreshness, TenSecondsByTheWallClock) {
  constexpr std::int64_t now = 1'767'225'600'000;
  struct Case {
    std::int64_t clock;
    std::uint64_t stamp;
    bool fresh;
  };
  // The clock is signed and the stamp unsigned. Turned into an unsigned number, a clock of -1
  // would give an enormous age and a stale status, but the rows before 1970 expect a fresh one.
  const std::vector<Case> cases = {
      {now, now - 10000, true},
      {now, now - 10001, false},
      {now, now, true},
      {now, now + 60000, true},      // ahead of the clock
      {now, 0, false},               // a receiver that has not written for decades
      {-1, 1'767'225'600'000, true}, // a clock before 1970
      {-86'400'000, 0, true},
  };
  for (const auto& c : cases) {
    ManualClock clock(c.clock);
    SettingsStatusSnapshot snapshot;
    snapshot.updated_at_unix_ms = c.stamp;
    EXPECT_EQ(status_snapshot_is_fresh(snapshot, clock), c.fresh) << c.clock << " " << c.stamp;
  }
}

// A row with the id that the test looks up. By default it is wireless and not busy.
SettingsDeviceSnapshot ipad(bool trusted, bool busy = false, bool wired = false,
                            std::optional<UsbAttachedState> state = std::nullopt) {
  return SettingsDeviceSnapshot{"ipad", "Ann", trusted, std::nullopt, busy, wired, state};
}

// A trusted row that must not be taken for the iPad, because its id differs.
SettingsDeviceSnapshot other(std::string id) {
  return SettingsDeviceSnapshot{std::move(id), "Other", true, std::nullopt, false, false, std::nullopt};
}

// The receiver's state comes first: connected, probing the cable or a pending device refuses both
// actions. After that the iPad's row in discovered_devices is needed; being in the paired list
// alone allows neither.
TEST(FindStatusDevice, ByTheReceiverStateAndTheIpadsRow) {
  struct Case {
    std::string name;
    std::function<void(SettingsStatusSnapshot&)> setup;
    bool pair;
    bool reconnect;
  };
  // For a wireless iPad, being busy rules out pairing; on the cable it does not. With a wired
  // state, disconnected allows a reconnect, and pairing too when the row is not trusted, while
  // waitingForApp and connecting refuse both.
  const std::vector<Case> cases = {
      {"trusted and paired: reconnect only",
       [](auto& s) {
         s.discovered_devices = {ipad(true)};
         // The paired row says it is not trusted, yet reconnecting is allowed: trust is read from
         // the discovered row, and the paired list is matched by id.
         s.paired_devices = {other("x"), ipad(false)};
       },
       false, true},
      {"connected refuses a listed iPad",
       [](auto& s) {
         // Without this flag the same two rows would allow a reconnect.
         s.connected = true;
         s.discovered_devices = {ipad(true)};
         s.paired_devices = {ipad(true)};
       },
       false, false},
      {"probing the cable refuses a listed iPad",
       [](auto& s) {
         s.usb_probing = true;
         s.discovered_devices = {ipad(false)};
       },
       false, false},
      {"a pending connection refuses a listed iPad",
       [](auto& s) {
         // The pending device is a different one and still blocks this iPad.
         s.pending_device = "other";
         s.discovered_devices = {ipad(false)};
       },
       false, false},
      {"only paired, not discovered", [](auto& s) { s.paired_devices = {ipad(true)}; }, false, false},
      {"not listed at all", [](auto& s) { s.discovered_devices = {other("ipad2")}; }, false, false},
      {"the first row of the id decides",
       [](auto& s) {
         // The second row alone would allow pairing, as "wireless and free" shows; the busy first
         // row wins.
         s.discovered_devices = {ipad(false, true), ipad(false, false)};
       },
       false, false},
      {"trusted in the paired list only does not count",
       [](auto& s) {
         // Trust in the paired row is not enough for a reconnect, and its presence there does not
         // prevent pairing.
         s.discovered_devices = {ipad(false)};
         s.paired_devices = {ipad(true)};
       },
       true, false},
      {"not paired, wireless and busy", [](auto& s) { s.discovered_devices = {ipad(false, true, false)}; }, false,
       false},
      {"not paired, wireless and free", [](auto& s) { s.discovered_devices = {ipad(false, false, false)}; }, true,
       false},
      {"not paired, on the cable and busy", [](auto& s) { s.discovered_devices = {ipad(true, true, true)}; }, true,
       false},
      {"cable disconnected, trusted",
       [](auto& s) { s.discovered_devices = {ipad(true, true, true, UsbAttachedState::disconnected)}; }, false, true},
      {"cable disconnected, not trusted",
       [](auto& s) { s.discovered_devices = {ipad(false, true, true, UsbAttachedState::disconnected)}; }, true, true},
      {"cable waiting for the app",
       [](auto& s) {
         s.discovered_devices = {ipad(true, false, true, UsbAttachedState::waitingForApp)};
         s.paired_devices = {ipad(true)};
       },
       false, false},
      {"cable connecting",
       [](auto& s) { s.discovered_devices = {ipad(false, false, true, UsbAttachedState::connecting)}; }, false, false},
  };
  for (const auto& c : cases) {
    SettingsStatusSnapshot snapshot;
    // Both questions below are put to the same snapshot.
    c.setup(snapshot);
    EXPECT_EQ(find_status_device(snapshot, "ipad", true), c.pair) << c.name << " (pair)";
    EXPECT_EQ(find_status_device(snapshot, "ipad", false), c.reconnect) << c.name << " (reconnect)";
  }
}

} // namespace
} // namespace tessaline::settings
