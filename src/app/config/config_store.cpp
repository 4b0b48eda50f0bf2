#include "app/config/config_store.hpp"

#include <spdlog/spdlog.h>

#include "app/config/config_lock.hpp"
#include "app/config/config_path.hpp"
#include "app/config/config_text.hpp"
#include "app/config/display_profiles.hpp"
#include "app/config/normalize.hpp"
#include "app/config/observation_merge.hpp"
#include "app/config/utf8_text.hpp"
#include "app/files/atomic_write.hpp"
#include "platform/file_replace.hpp"
#include "platform/file_times.hpp"

namespace tessaline::config {

Result<std::optional<Config>> read_config_file(const std::filesystem::path& path) {
  auto text = platform::read_whole_file(path);
  if (!text) {
    if (text.error().kind == platform::FileFailureKind::not_found)
      return std::optional<Config>{};
    return fail(text.error().message);
  }
  if (utf8_error(*text))
    return fail("stream did not contain valid UTF-8");
  auto config = read_config_text(*text);
  if (!config)
    return std::unexpected(config.error());
  // Normalising here changes only the record in memory; the file is rewritten only by a save.
  normalize_config(*config);
  return std::optional<Config>(std::move(*config));
}

Result<Config> save_config(const std::filesystem::path& path, const Config& config, ObservationSection& merged) {
  Config normalised = config;
  normalize_config(normalised);
  auto text = write_config_text(normalised);
  if (!text)
    return std::unexpected(text.error());
  auto written = files::write_file_atomic(path, *text, files::AtomicWritePolicy::settings_file());
  if (!written)
    return std::unexpected(written.error());
  // Only now are the merged observations safely in the file; a failed save leaves them pending.
  clear_observations(merged);
  return normalised;
}

namespace {

// Steps 2 to 5 of a watch pass: nothing for "no change" (or a busy lock), else the candidate.
Result<std::optional<Config>> watch_pass(const std::filesystem::path& path, const Config& current, WatchState& state) {
  auto lock = try_lock_config();
  if (!lock)
    return std::unexpected(lock.error());
  if (!lock->has_value())
    return std::optional<Config>{};
  return run_under_lock(Result<ConfigLock>(std::move(**lock)), [&]() -> Result<std::optional<Config>> {
    auto section = open_observation_section(path);
    if (!section)
      return std::unexpected(section.error());
    bool pending = section->length_word() != 0;
    auto metadata = platform::file_metadata(path);
    if (metadata) {
      bool read = !state.file_seen || metadata->last_write_time != state.last_write_time ||
                  current.source_ownership_unverified || pending;
      if (!read) {
        // Unchanged by its time stamp; opening it once still tells a file another program holds locked.
        TRY_VOID(platform::check_file_opens(path));
        return std::optional<Config>{};
      }
    } else if (!state.file_seen && !current.source_ownership_unverified && !pending) {
      return std::optional<Config>{};
    }
    auto loaded = load_with_observations(*section, path);
    if (!loaded)
      return std::unexpected(loaded.error());
    if (loaded->stored) {
      state.file_seen = metadata.has_value();
      if (metadata)
        state.last_write_time = metadata->last_write_time;
      return std::optional<Config>(std::move(loaded->working));
    }
    if (state.file_seen)
      return fail("config file disappeared");
    if (pending || current.source_ownership_unverified)
      return std::optional<Config>(std::move(loaded->working));
    return std::optional<Config>{};
  });
}

} // namespace

Config load_config() {
  auto path = config_file_path();
  Result<std::optional<Config>> read = std::optional<Config>{};
  if (path)
    read = with_config_session({}, read_with_observations);
  if (!read) {
    spdlog::warn("[config] load failed: {} \xE2\x80\x94 using defaults", read.error().message);
    Config defaults = default_config();
    defaults.source_ownership_unverified = true;
    return defaults;
  }
  if (!*read) {
    spdlog::info("[config] no config file found, using defaults");
    return default_config();
  }
  if (auto again = config_file_path())
    spdlog::info("[config] loaded {}", again->string());
  return std::move(**read);
}

std::optional<Config> watch_config(const Config& current, WatchState& state) {
  auto path = config_file_path();
  if (!path)
    return std::nullopt;
  auto candidate = watch_pass(*path, current, state);
  if (candidate) {
    if (!*candidate || **candidate == current)
      return std::nullopt;
    return std::move(*candidate);
  }
  // A lasting failure (a broken file, a file held open by another program) is reported once; every later pass
  // reads again until a read succeeds and returns a verified configuration.
  if (current.source_ownership_unverified)
    return std::nullopt;
  spdlog::warn("[config] changed but could not be applied: {}", candidate.error().message);
  Config unverified = current;
  unverified.source_ownership_unverified = true;
  return unverified;
}

bool finger_tap_still_enabled(const Config& config) {
  auto path = config_file_path();
  if (!path)
    return false;
  auto file = read_config_file(*path);
  if (!file || !*file)
    return false;
  return (*file)->finger_tap_enabled && config.finger_tap_enabled &&
         (*file)->finger_tap_disable_revision == config.finger_tap_disable_revision;
}

} // namespace tessaline::config
