#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "support/result.hpp"

namespace tessaline::ipad_sim {

// Everything the simulated iPad received, sent and noticed, one JSON object per entry, numbered in order
// ("seq" from 1). Entries stay in memory for tests in the same process and, when a file is named, are appended
// to it as JSON lines and flushed one by one, so a test in another process can read them while the simulator
// runs. No entry holds a secret: a shared secret is written only as its SHA-256.
class SimRecorder {
public:
  SimRecorder() = default;
  // Creates or truncates the file.
  static Result<std::shared_ptr<SimRecorder>> to_file(const std::filesystem::path& path);

  void write(nlohmann::ordered_json entry);
  std::vector<nlohmann::ordered_json> entries() const;

private:
  mutable std::mutex mutex_;
  std::vector<nlohmann::ordered_json> entries_;
  std::optional<std::ofstream> file_;
};

} // namespace tessaline::ipad_sim
