#pragma once

#include <filesystem>
#include <string>

namespace tessaline::update {

// The update job that restarted the receiver at the end of an update. The receiver's core only passes it on: the
// tray acknowledges the start-up with it and the released marker is written into its folder. A job prepared for a
// hand-over travels in the same form.
struct ActiveUpdateJob {
  std::filesystem::path job_folder;
  std::string job_id;
  std::string token;
  std::filesystem::path install_root; // the installation the job updates, whose lock the updater holds
  bool reopen_settings = false;       // open the settings window on its General pane once this receiver took over
  bool operator==(const ActiveUpdateJob&) const = default;
};

} // namespace tessaline::update
