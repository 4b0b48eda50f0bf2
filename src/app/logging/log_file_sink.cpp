#include "app/logging/log_file_sink.hpp"

namespace tessaline::logging {

void LogFileSink::sink_it_(const spdlog::details::log_msg& message) {
  spdlog::memory_buf_t formatted;
  formatter_->format(message, formatted);
  file_->write(std::span<const char>(formatted.data(), formatted.size()));
}

} // namespace tessaline::logging
