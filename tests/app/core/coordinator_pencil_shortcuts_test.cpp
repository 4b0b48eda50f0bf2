/*
 * Drives Pencil double taps and squeezes through a running coordinator and checks what the
 * recording desktop receives. A fixture connects a fake USB link with krita.exe in front. Each
 * test then rewrites the shortcuts file or changes the foreground window, advances the clock by
 * one slow tick where the file has to be read again, and sends gestures. Results are measured as a
 * slice: the record count is taken before a gesture, and the records from that index on belong to
 * it.
 */
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/shell/pencil_shortcuts_file.hpp"
#include "tests/app/core/coordinator_harness.hpp"

namespace tessaline::core {
namespace {

using namespace std::chrono_literals;
using protocol::EventType;
using records::Binding;
using records::Chord;
using records::ChordModifier;
using testing::CoordinatorRig;

// Set-1 scan codes of the letters the tests send; modifiers go out as virtual keys.
constexpr std::uint16_t scan_e = 0x12;
constexpr std::uint16_t scan_k = 0x25;
constexpr std::uint16_t scan_p = 0x19;
constexpr std::uint16_t vk_control = 0x11;
constexpr std::uint16_t vk_shift = 0x10;

// Expected and recorded keys both go through this one formatter, so a mismatch shows as readable
// text: scan code 0x12 pressed becomes "scan 0x12 down".
std::string key_text(std::uint16_t code, bool scan, bool up) {
  return fmt::format("{} {:#x} {}", scan ? "scan" : "vk", code, up ? "up" : "down");
}

std::vector<std::string> tap(std::uint16_t scan) { return {key_text(scan, true, false), key_text(scan, true, true)}; }

// The keys the desktop received since `from` records, as "scan 0x12 down", "vk 0x11 up", ...
std::vector<std::string> keys_since(CoordinatorRig& rig, std::size_t from) {
  std::vector<std::string> keys;
  const auto records = rig.desktop->records();
  for (std::size_t i = from; i < records.size(); ++i)
    if (const auto* key = std::get_if<platform::KeyInput>(&records[i])) {
      // The scan-code flag decides which field names the key: letters are compared by scan,
      // modifiers by vk. Pen frames and other inputs are skipped, so an empty result does not mean
      // that the desktop received nothing.
      const bool scan = (key->flags & platform::KEYEVENTF_SCANCODE) != 0;
      keys.push_back(key_text(scan ? key->scan : key->vk, scan, (key->flags & platform::KEYEVENTF_KEYUP) != 0));
    }
  return keys;
}

// Everything the desktop received since `from` records: a gesture that does nothing leaves none.
std::size_t inputs_since(CoordinatorRig& rig, std::size_t from) { return rig.desktop->records().size() - from; }

// GoogleTest builds a new fixture for each test, so neither the coordinator nor the turn of an
// alternate binding carries over.
class PencilShortcutsInTheLoop : public ::testing::Test {
protected:
  void SetUp() override {
    // Window 77 is in front before the coordinator starts, and the USB sink must exist before the
    // connection is announced through it.
    rig.foreground->app = ForegroundApp{"krita.exe", 77};
    rig.start();
    ASSERT_TRUE(rig.holds([&] { return rig.usb->has_sink(); }));
    rig.usb_event(CoordinatorRig::connected("iPad (USB)"));
  }
  void TearDown() override { ASSERT_TRUE(rig.shut_down()); }

  // One gesture; the keys it sent.
  std::vector<std::string> gesture(EventType kind) {
    const auto before = rig.desktop->records().size();
    rig.usb_event(CoordinatorRig::pen(kind, 0.5F, 0.5F));
    return keys_since(rig, before);
  }

  // The settings window's edit: the default set with Krita's scenario changed, replacing the file, whose time
  // stamp then differs from the one the receiver saw.
  void save_krita(const std::function<void(records::Scenario&)>& edit) {
    // Edits do not add up: each call starts from the defaults again, so a test that wants to keep
    // an earlier change must repeat it in its next edit. The defaults must contain a "krita"
    // scenario, as the search result is used unchecked.
    auto shortcuts = shell::default_shortcuts("RightClick", "ToggleEraser");
    edit(*std::ranges::find(shortcuts.scenarios, "krita", &records::Scenario::id));
    const auto path = rig.shortcuts_path();
    const auto before =
        std::filesystem::exists(path) ? std::optional(std::filesystem::last_write_time(path)) : std::nullopt;
    ASSERT_TRUE(shell::save_shortcuts_at(path, shortcuts));
    // Two saves in quick succession can get the same stamp where the file system's clock is
    // coarse; a second is added then, so that the change can be noticed.
    if (before && std::filesystem::last_write_time(path) == *before)
      std::filesystem::last_write_time(path, *before + 1s);
  }

  CoordinatorRig rig;
};

void alternate_e_p(records::Scenario& krita) {
  krita.double_tap = Binding{records::AlternateBinding{{Chord{"KeyE", {}}, Chord{"KeyP", {}}}}};
}

// Right clicks (the pen's barrel button, as the receiver clicks it) the desktop received since `from` records.
int right_clicks_since(CoordinatorRig& rig, std::size_t from) {
  // Counts pen frames with the barrel flag set, so a click counts as one only if a single frame
  // carries it.
  int clicks = 0;
  const auto records = rig.desktop->records();
  for (std::size_t i = from; i < records.size(); ++i)
    if (const auto* frame = std::get_if<platform::PenFrame>(&records[i]))
      clicks += (frame->pen_flags & platform::PEN_FLAG_BARREL) != 0 ? 1 : 0;
  return clicks;
}

TEST_F(PencilShortcutsInTheLoop, KritaDoubleTapSendsKeyEAndAnEditedFileBindsTheSqueezeOnTheNextTick) {
  EXPECT_EQ(gesture(EventType::PencilDoubleTap), tap(scan_e));

  save_krita([](records::Scenario& krita) {
    krita.squeeze = Binding{records::KeyBinding{{Chord{"KeyK", {ChordModifier::Primary, ChordModifier::Shift}}}}};
  });
  // Until the slow tick looks at the file, the squeeze keeps the global right click.
  const auto before = rig.desktop->records().size();
  EXPECT_EQ(gesture(EventType::PencilButton), std::vector<std::string>{});
  EXPECT_EQ(right_clicks_since(rig, before), 1);

  rig.advance(rig.timings.slow_tick);
  // Modifiers go down in the chord's order and come up in reverse around the letter. Primary
  // arrives as Control.
  EXPECT_EQ(gesture(EventType::PencilButton),
            (std::vector<std::string>{key_text(vk_control, false, false), key_text(vk_shift, false, false),
                                      key_text(scan_k, true, false), key_text(scan_k, true, true),
                                      key_text(vk_shift, false, true), key_text(vk_control, false, true)}));
}

TEST_F(PencilShortcutsInTheLoop, AReplacedSetStartsAlternateBindingsOver) {
  save_krita(alternate_e_p);
  rig.advance(rig.timings.slow_tick);
  EXPECT_EQ(gesture(EventType::PencilDoubleTap), tap(scan_e));

  // The double tap is bound exactly as before and only the squeeze is new. E was sent last, so a
  // turn that survived the replacement would give P next.
  save_krita([](records::Scenario& krita) {
    alternate_e_p(krita);
    krita.squeeze = Binding{records::KeyBinding{{Chord{"KeyK", {}}}}};
  });
  rig.advance(rig.timings.slow_tick);
  EXPECT_EQ(gesture(EventType::PencilDoubleTap), tap(scan_e)) << "the first chord again";
  EXPECT_EQ(gesture(EventType::PencilDoubleTap), tap(scan_p));

  // The same set written again replaces nothing, so the turn goes on.
  save_krita([](records::Scenario& krita) {
    alternate_e_p(krita);
    krita.squeeze = Binding{records::KeyBinding{{Chord{"KeyK", {}}}}};
  });
  rig.advance(rig.timings.slow_tick);
  EXPECT_EQ(gesture(EventType::PencilDoubleTap), tap(scan_e));
  EXPECT_EQ(gesture(EventType::PencilDoubleTap), tap(scan_p));
}

TEST_F(PencilShortcutsInTheLoop, NothingInFrontMakesTheGestureDoNothingAndStartsTheTurnOver) {
  save_krita(alternate_e_p);
  rig.advance(rig.timings.slow_tick);
  EXPECT_EQ(gesture(EventType::PencilDoubleTap), tap(scan_e));

  rig.foreground->app.reset();
  for (auto kind : {EventType::PencilDoubleTap, EventType::PencilButton}) {
    // All inputs are counted here instead of keys, because a right click arrives as pen frames
    // that the key list leaves out.
    const auto before = rig.desktop->records().size();
    rig.usb_event(CoordinatorRig::pen(kind, 0.5F, 0.5F));
    EXPECT_EQ(inputs_since(rig, before), 0U) << "not even the global right click";
  }

  rig.foreground->app = ForegroundApp{"krita.exe", 77};
  // The same window is back, so only the gap can have reset the turn: without it P would follow
  // the E sent earlier.
  EXPECT_EQ(gesture(EventType::PencilDoubleTap), tap(scan_e));
}

TEST_F(PencilShortcutsInTheLoop, AnotherWindowComingForwardMeanwhileMakesTheGestureDoNothing) {
  save_krita(alternate_e_p);
  rig.advance(rig.timings.slow_tick);
  EXPECT_EQ(gesture(EventType::PencilDoubleTap), tap(scan_e));

  // 78 differs from the 77 set at the start, so the window in front changes while the gesture is
  // being handled. The next gesture finds its target again without further setup.
  rig.foreground->later_windows.push_back(78);
  const auto before = rig.desktop->records().size();
  rig.usb_event(CoordinatorRig::pen(EventType::PencilDoubleTap, 0.5F, 0.5F));
  EXPECT_EQ(inputs_since(rig, before), 0U);

  EXPECT_EQ(gesture(EventType::PencilDoubleTap), tap(scan_e)) << "the turn started over";
}

TEST_F(PencilShortcutsInTheLoop, ABrokenFileKeepsTheSetInUseAndADeletedOneBringsTheDefaults) {
  save_krita([](records::Scenario& krita) { krita.double_tap = Binding{records::KeyBinding{{Chord{"KeyK", {}}}}}; });
  rig.advance(rig.timings.slow_tick);
  EXPECT_EQ(gesture(EventType::PencilDoubleTap), tap(scan_k));

  {
    // The inner scope closes the stream before the stamp is set below; a later flush could
    // overwrite that stamp.
    std::ofstream broken(rig.shortcuts_path(), std::ios::trunc);
    broken << R"({"version": 2, "squeeze": )";
  }
  std::filesystem::last_write_time(rig.shortcuts_path(), std::filesystem::last_write_time(rig.shortcuts_path()) + 5s);
  rig.advance(rig.timings.slow_tick);
  // K tells the kept set apart from a fall back to the defaults, whose double tap sends E.
  EXPECT_EQ(gesture(EventType::PencilDoubleTap), tap(scan_k));

  std::filesystem::remove(rig.shortcuts_path());
  rig.advance(rig.timings.slow_tick);
  EXPECT_EQ(gesture(EventType::PencilDoubleTap), tap(scan_e));
}

} // namespace
} // namespace tessaline::core
