/*
 * Drives the pen injector against the recording desktop and checks the frames, the device lifetime
 * and the log lines. A frame passes a contact gate and a bounds check before it reaches the
 * desktop, and the device is created on demand. Contact and device state carry over between calls,
 * so the order of frames within a test matters.
 */
#include "injector/pen_injector.hpp"

#include <gtest/gtest.h>

#include "injector_test_desktop.hpp"
#include "platform/desktop_input_flags.hpp"

namespace tessaline::injector {
namespace {

using namespace tessaline::platform;
using testing::InjectorBench;

// Of these values only kDown and kMove contain bit 0x4, the ones a touching pen sends. kLeave also
// lacks bit 0x2, which the other four share.
constexpr std::uint32_t kDown = 0x12006;
constexpr std::uint32_t kMove = 0x22006;
constexpr std::uint32_t kUp = 0x42002;
constexpr std::uint32_t kHover = 0x22002;
constexpr std::uint32_t kLeave = 0x20000;

// Fixes the tilt and button arguments so that tests vary only position, flags and pressure.
bool inject(PenInjector& pen, std::int32_t x, std::int32_t y, std::uint32_t flags, float pressure = 0.5F) {
  return pen.inject_pen(x, y, pressure, 10, -10, flags, PEN_FLAG_NONE, POINTER_CHANGE_NONE);
}

TEST(PenInjector, FramesArePlacedRelativeToTheVirtualScreenWithClampedTilt) {
  InjectorBench bench({-1920, -100, 3840, 1180});
  auto& pen = bench.injector->pen();
  // The virtual screen starts at (-1920, -100), so the frame position is -1920 + 1920 = 0 and 50 +
  // 100 = 150. Tilts of 120 and -95 are limited to 90 and -90, and pressure 0.25 becomes 256 of
  // 1024.
  ASSERT_TRUE(pen.inject_pen(-1920, 50, 0.25F, 120, -95, kDown, PEN_FLAG_NONE, POINTER_CHANGE_NONE));
  const auto frames = bench.recorded<PenFrame>();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], (PenFrame{.pointer_flags = kDown,
                                 .x = 0,
                                 .y = 150,
                                 .button_change_type = 0,
                                 .pen_flags = 0,
                                 .pen_mask = 13,
                                 .pressure = 256,
                                 .rotation = 0,
                                 .tilt_x = 90,
                                 .tilt_y = -90}));
  EXPECT_TRUE(pen.in_contact());
}

TEST(PenInjector, PointOutsideTheVirtualScreenIsRefusedAndReleasesTheDevice) {
  InjectorBench bench({0, 0, 1920, 1080});
  auto& pen = bench.injector->pen();
  ASSERT_TRUE(inject(pen, 10, 10, kDown));
  // Column 1919 is the last one, so x 1920 is just outside. The point is refused rather than
  // clamped, and the device goes with it, which also drops the stroke that was under way.
  EXPECT_FALSE(inject(pen, 1920, 7, kMove));
  EXPECT_FALSE(pen.has_device());
  EXPECT_EQ(bench.desktop->live_pen_devices(), 0u);
  EXPECT_EQ(bench.log.lines(), (std::vector<std::string>{
                                   "warning [inject] pen point ScreenPoint { x: 1920, y: 7 } outside virtual desktop "
                                   "DisplayBounds { x: 0, y: 0, width: 1920, height: 1080, dpi: 96 }"}));
  EXPECT_EQ(bench.recorded<PenFrame>().size(), 1u);
}

// A move or lift without a preceding down is refused, and so is a second lift. Hover and leave
// frames need no contact. Refusals by the gate are ordinary and leave no log line, unlike a point
// outside the screen.
TEST(PenInjector, ContactGateDropsLiftsAndMovesOfAPenThatIsNotDown) {
  InjectorBench bench;
  auto& pen = bench.injector->pen();
  EXPECT_FALSE(inject(pen, 5, 5, kMove));
  EXPECT_FALSE(inject(pen, 5, 5, kUp));
  EXPECT_TRUE(inject(pen, 5, 5, kHover));
  EXPECT_TRUE(inject(pen, 5, 5, kDown));
  EXPECT_TRUE(inject(pen, 6, 6, kMove));
  EXPECT_TRUE(inject(pen, 6, 6, kUp));
  EXPECT_FALSE(inject(pen, 6, 6, kUp));
  EXPECT_TRUE(inject(pen, 6, 6, kLeave, 0));
  std::vector<std::uint32_t> flags;
  for (const auto& frame : bench.recorded<PenFrame>())
    flags.push_back(frame.pointer_flags);
  // Only the five accepted frames reached the desktop, in call order.
  EXPECT_EQ(flags, (std::vector<std::uint32_t>{kHover, kDown, kMove, kUp, kLeave}));
  EXPECT_TRUE(bench.log.lines().empty());
}

// After a failed frame the device survives only if the frame was an in-range move and the error
// does not point to a bad argument or handle. A failed lift or leave gives the device up, whatever
// the error.
TEST(PenInjector, FailedFramesKeepOrReleaseTheDevice) {
  struct Case {
    const char* name;
    std::uint32_t flags;
    std::uint32_t code;
    bool keeps_device;
  };
  for (const auto& c : {Case{"in-range move, other error", kMove, 0x80004005, true},
                        Case{"lift", kUp, 0x80004005, false}, Case{"leave (not in range)", kLeave, 0x80004005, false},
                        Case{"bad argument", kMove, E_INVALIDARG, false}, Case{"bad handle", kMove, E_HANDLE, false}}) {
    InjectorBench bench;
    auto& pen = bench.injector->pen();
    ASSERT_TRUE(inject(pen, 100, 200, kDown));
    // Queued after the pen is down, so the failure hits the frame under test and not the setup.
    bench.desktop->script([&](DesktopScript& s) { s.pen_inject_failures.push_back({c.code, "Unspecified error"}); });
    EXPECT_FALSE(pen.inject_pen(100, 200, 2.0F, 95, 3, c.flags, PEN_FLAG_NONE, POINTER_CHANGE_NONE)) << c.name;
    EXPECT_EQ(pen.has_device(), c.keeps_device) << c.name;
    // The log shows the values after limiting: pressure 2.0 appears as 1024 and tilt 95 as 90.
    // Flags are printed in decimal, so kMove reads 139270.
    EXPECT_EQ(
        bench.log.lines(),
        (std::vector<std::string>{fmt::format(
            "warning [inject] InjectSyntheticPointerInput failed: Unspecified error, point=ScreenPoint {{ x: 100, "
            "y: 200 }}, desktop=DisplayBounds {{ x: 0, y: 0, width: 1920, height: 1080, dpi: 96 }}, "
            "flags=POINTER_FLAGS({}), pressure=1024, tilt=(90, 3)",
            c.flags)}))
        << c.name;
  }
}

TEST(PenInjector, ADeviceThatCannotBeCreatedIsLoggedAndTriedAgainNextFrame) {
  InjectorBench bench;
  auto& pen = bench.injector->pen();
  // The explicit ensure call uses up the first failure and the next frame's own attempt the
  // second. A failed creation is not remembered, so the third attempt succeeds.
  bench.desktop->script([](DesktopScript& s) {
    s.pen_create_failures.push_back({5, "Access is denied. (0x80070005)"});
    s.pen_create_failures.push_back({8, "Not enough memory resources are available to process this command."});
  });
  pen.ensure_pen_device();
  EXPECT_FALSE(inject(pen, 1, 1, kHover));
  EXPECT_TRUE(inject(pen, 1, 1, kHover));
  EXPECT_EQ(bench.log.lines(),
            (std::vector<std::string>{
                "error [inject] CreateSyntheticPointerDevice failed: Access is denied. (0x80070005) (WIN32_ERROR(5))",
                "error [inject] CreateSyntheticPointerDevice failed: Not enough memory resources are available to "
                "process this command. (WIN32_ERROR(8))"}));
  // Releasing is not final: a later ensure call creates a new device.
  pen.release_pen_device();
  EXPECT_EQ(bench.desktop->live_pen_devices(), 0u);
  pen.ensure_pen_device();
  EXPECT_EQ(bench.desktop->live_pen_devices(), 1u);
}

} // namespace
} // namespace tessaline::injector
