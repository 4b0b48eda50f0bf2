#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "app/config/config.hpp"
#include "app/config/observation_section.hpp"
#include "support/result.hpp"

namespace tessaline::config {

// Reads and normalises config.toml: nothing when the file (or its folder) does not exist; an error for a file that
// cannot be read, is not UTF-8 or does not parse, in which case nothing of it is used. Never writes.
Result<std::optional<Config>> read_config_file(const std::filesystem::path& path);

// The configuration the receiver starts with: the file's (with pending observations merged), else the defaults.
// A file that cannot be read gives the defaults marked unverified, and the file is left as it is. Never fails.
Config load_config();

// Writes a normalised copy of `config` as the whole of config.toml (the caller's record is not changed) and, once
// written, empties the observations that this read-modify-write merged. Only bodies holding the lock call it.
// Returns the record as written.
Result<Config> save_config(const std::filesystem::path& path, const Config& config, ObservationSection& merged);

// What the receiver's change watcher remembers between passes.
struct WatchState {
  bool file_seen = false;            // config.toml existed at the last successful read
  std::uint64_t last_write_time = 0; // its last-write time then (Windows file time)
};

// One pass of the change watcher: a new configuration when the file (or the pending observations) differ from
// `current`, else nothing. Never waits for the lock: a busy lock postpones the check to the next pass. A failure
// is logged once and marks the returned copy of `current` unverified; while it lasts nothing more is logged.
std::optional<Config> watch_config(const Config& current, WatchState& state);

// True only when config.toml, read now without the lock, still has finger taps on with the same revision.
bool finger_tap_still_enabled(const Config& config);

} // namespace tessaline::config
