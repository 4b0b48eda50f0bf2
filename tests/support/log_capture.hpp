#pragma once

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

namespace tessaline::testing {

// A logger whose lines a test reads back as "<level> <message>", e.g. "warning [config] …". By default it replaces
// the process's default logger for the life of the object; given a name, it is a logger of its own for code that is
// handed one, and the default logger is left alone. The sink is thread-safe, so lines logged by a test's worker
// threads are kept whole.
class LogCapture {
public:
  LogCapture() : LogCapture("capture", true) {}
  explicit LogCapture(std::string name) : LogCapture(std::move(name), false) {}
  ~LogCapture() {
    if (previous_)
      spdlog::set_default_logger(*previous_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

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
  LogCapture(std::string name, bool as_default) {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_);
    sink->set_pattern("%l %v");
    logger_ = std::make_shared<spdlog::logger>(std::move(name), sink);
    logger_->set_level(spdlog::level::trace);
    if (as_default) {
      previous_ = spdlog::default_logger();
      spdlog::set_default_logger(logger_);
    }
  }

  std::ostringstream stream_;
  std::shared_ptr<spdlog::logger> logger_;
  std::optional<std::shared_ptr<spdlog::logger>> previous_;
};

} // namespace tessaline::testing
