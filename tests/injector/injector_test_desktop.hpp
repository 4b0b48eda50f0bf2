#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <spdlog/logger.h>
#include <spdlog/sinks/ostream_sink.h>

#include "injector/injector_executor.hpp"
#include "injector/injector_facilities.hpp"
#include "platform/linux/desktop_recorder.hpp"
#include "support/clock.hpp"

namespace tessaline::injector::testing {

// A logger whose lines ("<level> <message>") the test reads back.
class CapturedLog {
public:
  CapturedLog()
      : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_)),
        logger_(std::make_shared<spdlog::logger>("tessaline_injector::windows_inject", sink_)) {
    sink_->set_pattern("%l %v");
    logger_->set_level(spdlog::level::debug);
  }
  std::shared_ptr<spdlog::logger> logger() const { return logger_; }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(stream_.str());
    for (std::string line; std::getline(in, line);)
      out.push_back(line);
    return out;
  }
  void clear() { stream_.str(""); }

private:
  std::ostringstream stream_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
  std::shared_ptr<spdlog::logger> logger_;
};

// The recording desktop with an executor on it, a virtual clock and a captured log.
struct InjectorBench {
  explicit InjectorBench(platform::DesktopRect screen = {0, 0, 1920, 1080}) {
    platform::DesktopOptions options;
    options.virtual_screen = screen;
    desktop = std::make_shared<platform::Desktop>(options);
    injector = std::make_unique<Injector>(make_injector_facilities(desktop), clock, log.logger());
  }

  template <typename T> std::vector<T> recorded() const {
    std::vector<T> out;
    for (const auto& record : desktop->records()) {
      if (const auto* value = std::get_if<T>(&record))
        out.push_back(*value);
    }
    return out;
  }

  ManualClock clock;
  CapturedLog log;
  std::shared_ptr<platform::Desktop> desktop;
  std::unique_ptr<Injector> injector;
};

} // namespace tessaline::injector::testing
