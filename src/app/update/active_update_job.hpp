#pragma once

#include <filesystem>
#include <string>

namespace tessaline::update {

// The update job that restarted the receiver at the end of an update. The receiver's core only passes it on: the
// tray acknowledges the start-up with it and the released marker is written into its folder.
struct ActiveUpdateJob {
  std::filesystem::path job_folder;
  std::string job_id;
  std::string token;
  bool operator==(const ActiveUpdateJob&) const = default;
};

} // namespace tessaline::update
