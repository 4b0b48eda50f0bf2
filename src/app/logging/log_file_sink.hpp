#pragma once

#include <memory>
#include <mutex>

#include <spdlog/sinks/base_sink.h>

#include "app/logging/log_file.hpp"

namespace tessaline::logging {

// Hands each formatted record to the LogFile; the sink's mutex serialises the writers, the LogFile takes none.
class LogFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
  explicit LogFileSink(std::unique_ptr<LogFile> file) : file_(std::move(file)) {}

protected:
  void sink_it_(const spdlog::details::log_msg& message) override;
  void flush_() override { file_->flush(); }

private:
  std::unique_ptr<LogFile> file_;
};

} // namespace tessaline::logging
