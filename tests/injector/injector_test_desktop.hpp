/*
 * Builds an injector on a recording desktop so that a test can drive it and then read back what
 * reached that desktop. The constructor makes the desktop first because the injector's facilities
 * are built from it.
 */
#pragma once

#include <memory>
#include <vector>

#include "injector/injector_executor.hpp"
#include "injector/injector_facilities.hpp"
#include "platform/linux/desktop_recorder.hpp"
#include "support/clock.hpp"
#include "tests/support/log_capture.hpp"

namespace tessaline::injector::testing {

// The recording desktop with an executor on it, a virtual clock and a captured log.
struct InjectorBench {
  explicit InjectorBench(platform::DesktopRect screen = {0, 0, 1920, 1080}) {
    platform::DesktopOptions options;
    options.virtual_screen = screen;
    desktop = std::make_shared<platform::Desktop>(options);
    injector = std::make_unique<Injector>(make_injector_facilities(desktop), clock, log.logger());
  }

  // Filters the records by type and keeps their order, so tests can compare whole sequences.
  template <typename T> std::vector<T> recorded() const {
    std::vector<T> out;
    for (const auto& record : desktop->records()) {
      if (const auto* value = std::get_if<T>(&record))
        out.push_back(*value);
    }
    return out;
  }

  ManualClock clock;
  ::tessaline::testing::LogCapture log{"tessaline_injector::windows_inject"};
  std::shared_ptr<platform::Desktop> desktop;
  // Declared last so that it is destroyed first, while the clock and log still exist.
  std::unique_ptr<Injector> injector;
};

} // namespace tessaline::injector::testing
