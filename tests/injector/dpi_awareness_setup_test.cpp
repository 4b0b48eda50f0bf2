/*
 * Runs set_dpi_awareness against a simulated desktop and checks the awareness in effect afterwards
 * together with the log text. A case gives the context the process starts with and the errors its
 * set calls meet, and the context is then read back through the same dpi object. Reaching
 * PerMonitorV2 logs at info level; anything less logs a warning naming what is in effect.
 */
#include "injector/dpi_awareness_setup.hpp"

#include <gtest/gtest.h>

#include "injector_test_desktop.hpp"
#include "platform/desktop_input_flags.hpp"

namespace tessaline::injector {
namespace {

using namespace tessaline::platform;

TEST(DpiAwarenessSetup, LogsTheAwarenessThatEndsUpInEffect) {
  const std::string active = "info [inject] process DPI awareness active: PerMonitorV2";
  struct Case {
    const char* name;
    DpiAwarenessContext start;
    // Errors queued for the set calls. The system-aware case leaves this empty and still expects
    // "Access is denied": that refusal comes from the desktop itself, given the starting context.
    std::vector<DesktopError> set_failures;
    DpiAwarenessContext end;
    std::string line;
  };
  // An error with code 0 drops the "failed (...)" part from the line. One queued error uses up the
  // version 2 attempt, so the version 1 attempt goes through and is logged as PerMonitorV1.
  const std::vector<Case> cases{
      {"set at start-up", DpiAwarenessContext::Unaware, {}, DpiAwarenessContext::PerMonitorAwareV2, active},
      {"manifest",
       DpiAwarenessContext::PerMonitorAwareV2,
       {},
       DpiAwarenessContext::PerMonitorAwareV2,
       active + " (manifest)"},
      {"failed without an error code",
       DpiAwarenessContext::Unaware,
       {{0, "The operation completed successfully."}},
       DpiAwarenessContext::Unaware,
       "warning [inject] effective DPI awareness is Unaware (expected PerMonitorV2) — monitor coordinates may be "
       "DPI-virtualised on mixed-DPI displays"},
      {"version 2 refused, version 1 taken",
       DpiAwarenessContext::Unaware,
       {{ERROR_INVALID_PARAMETER, "The parameter is incorrect. (0x80070057)"}},
       DpiAwarenessContext::PerMonitorAware,
       "warning [inject] SetProcessDpiAwarenessContext(PerMonitorV2) failed (The parameter is incorrect. "
       "(0x80070057)); effective DPI awareness is PerMonitorV1 — monitor coordinates may be DPI-virtualised and "
       "pen/mouse mapping may land offset on mixed-DPI displays"},
      {"already system aware",
       DpiAwarenessContext::SystemAware,
       {},
       DpiAwarenessContext::SystemAware,
       "warning [inject] SetProcessDpiAwarenessContext(PerMonitorV2) failed (Access is denied. (0x80070005)); "
       "effective DPI awareness is SystemAware — monitor coordinates may be DPI-virtualised and pen/mouse mapping "
       "may land offset on mixed-DPI displays"},
  };
  for (const auto& c : cases) {
    DesktopOptions options;
    options.dpi_context = c.start;
    auto desktop = std::make_shared<Desktop>(options);
    desktop->script([&](DesktopScript& s) {
      for (const auto& failure : c.set_failures)
        s.dpi_set_failures.push_back(failure);
    });
    ::tessaline::testing::LogCapture log{"tessaline_injector::windows_inject"};
    auto dpi = make_dpi_awareness(desktop);
    set_dpi_awareness(*dpi, *log.logger());
    EXPECT_EQ(dpi->thread_context(), c.end) << c.name;
    // The whole list is compared, so a second log line would fail the case as well.
    EXPECT_EQ(log.lines(), std::vector<std::string>{c.line}) << c.name;
  }
}

TEST(DpiAwarenessSetup, AwarenessNames) {
  EXPECT_EQ(dpi_awareness_name(DpiAwarenessContext::UnawareGdiScaled), "Unaware");
  EXPECT_EQ(dpi_awareness_name(DpiAwarenessContext::Invalid), "Unknown");
}

} // namespace
} // namespace tessaline::injector
