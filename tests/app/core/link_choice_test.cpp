/*
 * Checks choose_link, which decides for every link event whether to ignore it, defer it or handle
 * it, and whether held input must be let go first. The decision rests on the current choice, the
 * event and the facts passed in; the choice is updated in place and the rest comes back as a
 * LinkStep. A table covers single decisions, and the last test follows one choice through a whole
 * switch from USB to Bluetooth.
 */
#include "app/core/link_choice.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessaline::core {
namespace {

using K = records::TransportKind;
using E = LinkEventKind;
using N = records::TransportNoticeKind::Kind;

// The session stays empty for USB in these tests; Bluetooth and Wi-Fi events carry a number that
// is checked against the running session.
LinkEvent connected(K origin, std::string name, std::optional<std::uint64_t> session = std::nullopt) {
  return LinkEvent{E::Connected, origin, session, std::move(name)};
}
LinkEvent of(E kind, K origin, std::optional<std::uint64_t> session = std::nullopt) {
  return LinkEvent{kind, origin, session, {}};
}

// One decision with its expected outcome. The facts are, in order, whether input is held by a
// stroke, the running Bluetooth session and the running Wi-Fi session; a case that leaves out the
// last one has no Wi-Fi session.
struct StepCase {
  std::string name;
  LinkChoice before;
  LinkEvent event;
  LinkFacts facts;
  LinkStep step;
  LinkChoice after;
};

// Starts from a default step, so a case names only the fields it expects to be set and the
// comparison still covers all the others.
LinkStep step_of(auto&& fill) {
  LinkStep step;
  fill(step);
  return step;
}

// A choice holds the current link first and then the name of every connected link, which may be
// more than the current one.
const LinkChoice on_usb{K::Usb, {{K::Usb, "iPad (USB)"}}};
const LinkChoice on_bluetooth{K::Bluetooth, {{K::Bluetooth, "Ann's iPad"}}};
const LinkChoice on_wifi{K::Wifi, {{K::Wifi, "Studio iPad"}}};
const LinkChoice nothing{};

// Sessions are checked before the link is considered: Bluetooth data from session 3 is ignored
// while session 4 runs, even with Bluetooth current. Attachments, detachments and discovered
// devices are handled without touching the choice, whereas a lost link also loses its entry in the
// list.
const std::vector<StepCase>& step_cases() {
  static const std::vector<StepCase> cases = {
      {"BluetoothConnectsDuringAUsbStroke",
       on_usb,
       connected(K::Bluetooth, "Ann's iPad", 2),
       {true, 2},
       step_of([](LinkStep& s) { s.defer = true; }),
       on_usb},
      {"TheDeferredConnectionOnceTheStrokeEnded",
       on_usb,
       connected(K::Bluetooth, "Ann's iPad", 2),
       {false, 2},
       step_of([](LinkStep& s) {
         // The event is the same one that was deferred in the case before; only the stroke fact
         // went from true to false. USB stays in the list as a connected link.
         s.release_input = true;
         s.notice = records::TransportNoticeKind{N::ContinuedOverBluetooth, "", ""};
         s.now_connected = true;
         s.handle = true;
       }),
       LinkChoice{K::Bluetooth, {{K::Usb, "iPad (USB)"}, {K::Bluetooth, "Ann's iPad"}}}},
      {"CablePulledMidStroke",
       on_usb,
       of(E::LinkLost, K::Usb),
       {true, std::nullopt},
       step_of([](LinkStep& s) {
         // The lost link was the current one, so its held input must be released and the
         // disconnection reported. Losing USB while Bluetooth is current sets neither.
         s.release_input = true;
         s.disconnected = true;
         s.handle = true;
       }),
       nothing},
      {"CableLostAgainReleasesNothingMore",
       nothing,
       of(E::LinkLost, K::Usb),
       {false, std::nullopt},
       step_of([](LinkStep& s) { s.handle = true; }),
       nothing},
      {"CableLostWhileBluetoothIsCurrentKeepsBluetooth",
       LinkChoice{K::Bluetooth, {{K::Usb, "iPad (USB)"}, {K::Bluetooth, "Ann's iPad"}}},
       of(E::LinkLost, K::Usb),
       {true, 1},
       step_of([](LinkStep& s) { s.handle = true; }),
       on_bluetooth},
      {"SwitchToUsbReleasesTheBluetoothInputFirst",
       on_bluetooth,
       connected(K::Usb, "iPad (USB)"),
       {false, 1},
       step_of([](LinkStep& s) {
         s.release_input = true;
         s.notice = records::TransportNoticeKind{N::SwitchedToUsb, "", ""};
         s.now_connected = true;
         s.handle = true;
       }),
       LinkChoice{K::Usb, {{K::Usb, "iPad (USB)"}, {K::Bluetooth, "Ann's iPad"}}}},
      {"FirstConnectionHasNoNotice",
       nothing,
       connected(K::Usb, "iPad (USB)"),
       {false, std::nullopt},
       step_of([](LinkStep& s) {
         // No link was current before, so there is no input to release and no switch to announce.
         s.now_connected = true;
         s.handle = true;
       }),
       on_usb},
      {"StaleBluetoothSessionIsIgnored",
       on_bluetooth,
       of(E::Data, K::Bluetooth, 3),
       {false, 4},
       step_of([](LinkStep& s) { s.ignore = true; }),
       on_bluetooth},
      {"StaleBluetoothConnectionIsIgnored",
       on_usb,
       connected(K::Bluetooth, "Old", 3),
       {false, 4},
       step_of([](LinkStep& s) { s.ignore = true; }),
       on_usb},
      {"CurrentBluetoothSessionDrivesInput",
       on_bluetooth,
       of(E::Data, K::Bluetooth, 4),
       {true, 4},
       step_of([](LinkStep& s) { s.handle = true; }),
       on_bluetooth},
      {"AnotherLinksDataIsIgnored",
       on_usb,
       of(E::Data, K::Bluetooth, 1),
       {false, 1},
       step_of([](LinkStep& s) { s.ignore = true; }),
       on_usb},
      {"AnotherLinksStateIsNotShown",
       on_usb,
       of(E::State, K::Wifi),
       {false, std::nullopt},
       step_of([](LinkStep& s) { s.ignore = true; }),
       on_usb},
      {"AnyLinksDataGoesOnWhileNoneIsCurrent",
       nothing,
       of(E::Data, K::Wifi, 5),
       {false, std::nullopt, 5},
       step_of([](LinkStep& s) { s.handle = true; }),
       nothing},
      {"AReplacedWifiSessionIsIgnored",
       on_wifi,
       of(E::Data, K::Wifi, 4),
       {false, std::nullopt, 5},
       step_of([](LinkStep& s) { s.ignore = true; }),
       on_wifi},
      {"WifiWithoutARunningSessionIsIgnored",
       nothing,
       connected(K::Wifi, "Studio iPad", 5),
       {false, std::nullopt, std::nullopt},
       step_of([](LinkStep& s) { s.ignore = true; }),
       nothing},
      {"TheCurrentWifiSessionEndingMidStrokeLetsGo",
       on_wifi,
       of(E::SessionEnded, K::Wifi, 5),
       {true, std::nullopt, 5},
       step_of([](LinkStep& s) {
         // Session 5 matches the running Wi-Fi session and Wi-Fi is current, so its end counts as
         // a disconnection. With USB current, the same event is ignored.
         s.release_input = true;
         s.disconnected = true;
         s.handle = true;
       }),
       nothing},
      {"AWifiSessionEndingWhileUsbIsCurrentKeepsUsb",
       on_usb,
       of(E::SessionEnded, K::Wifi, 5),
       {false, std::nullopt, 5},
       step_of([](LinkStep& s) { s.ignore = true; }),
       on_usb},
      {"CableAttachmentIsTakenWhateverIsCurrent",
       on_bluetooth,
       of(E::Attached, K::Usb),
       {false, 1},
       step_of([](LinkStep& s) { s.handle = true; }),
       on_bluetooth},
      {"CableDetachmentIsTakenAndKeepsTheCurrentLink",
       on_usb,
       of(E::Detached, K::Usb),
       {false, std::nullopt},
       step_of([](LinkStep& s) { s.handle = true; }),
       on_usb},
      {"DiscoveredDevicesAreTakenWhateverIsCurrent",
       on_usb,
       of(E::Devices, K::Bluetooth, 1),
       {true, 1},
       step_of([](LinkStep& s) { s.handle = true; }),
       on_usb},
      {"AnOlderBluetoothSessionsDevicesAreIgnored",
       nothing,
       of(E::Devices, K::Bluetooth, 1),
       {false, 2},
       step_of([](LinkStep& s) { s.ignore = true; }),
       nothing},
  };
  return cases;
}

class LinkChoiceStep : public ::testing::TestWithParam<StepCase> {};

TEST_P(LinkChoiceStep, DecidesFromTheLinksAlone) {
  const auto& c = GetParam();
  // Works on a copy, because the parameter is const and choose_link changes the choice it is
  // given.
  auto choice = c.before;
  EXPECT_EQ(choose_link(choice, c.event, c.facts), c.step);
  EXPECT_EQ(choice, c.after);
}

// The case names become test names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, LinkChoiceStep, ::testing::ValuesIn(step_cases()),
                         [](const auto& info) { return info.param.name; });

// A Bluetooth connection during a USB stroke waits, then switches with one notice once the stroke ended; the
// cable's later data no longer drives input.
TEST(LinkChoice, DeferredSwitchThenOnlyTheNewLinkDrivesInput) {
  LinkChoice choice;
  EXPECT_TRUE(choose_link(choice, connected(K::Usb, "iPad (USB)"), {false, 1}).now_connected);
  EXPECT_TRUE(choose_link(choice, of(E::Data, K::Usb), {true, 1}).handle);
  // Deferring leaves the choice on USB, which is why the cable's data is still handled in the next
  // step.
  EXPECT_TRUE(choose_link(choice, connected(K::Bluetooth, "Ann's iPad", 1), {true, 1}).defer);
  EXPECT_TRUE(choose_link(choice, of(E::Data, K::Usb), {true, 1}).handle) << "the stroke goes on over the cable";
  // The deferred event has to be offered again once the stroke is over; choose_link does not
  // remember it in the choice.
  const auto taken = choose_link(choice, connected(K::Bluetooth, "Ann's iPad", 1), {false, 1});
  EXPECT_TRUE(taken.release_input);
  EXPECT_EQ(taken.notice, (records::TransportNoticeKind{N::ContinuedOverBluetooth, "", ""}));
  // The cable is still connected, but it is no longer the current link, so its data is dropped.
  EXPECT_TRUE(choose_link(choice, of(E::Data, K::Usb), {false, 1}).ignore);
  EXPECT_TRUE(choose_link(choice, of(E::Data, K::Bluetooth, 1), {false, 1}).handle);
}

} // namespace
} // namespace tessaline::core
