#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

#include "app/config/config.hpp"
#include "app/config/config_lock.hpp"
#include "app/config/observation_section.hpp"
#include "injector/display_entry.hpp"
#include "support/result.hpp"

namespace tessaline::config {

// Records which display key was seen on which source, for every entry that has a source.
Result<void> record_observations(ObservationSection& section, std::span<const injector::DisplayEntry> displays);

// Feeds every pending observation into `config` (sources and names in ascending order), then drops the profiles
// that became ambiguous. A section that cannot be read counts as empty (it is logged and cleared).
Result<void> merge_observations(ObservationSection& section, Config& config);

struct StoredAndWorking {
  std::optional<Config> stored; // config.toml as read; nothing when the file does not exist
  Config working;               // the stored record (else the fallback) with the pending observations merged
};

// Reads config.toml and merges the pending observations into a working copy. Without a file the working copy
// starts from `fallback` when given, else from the defaults.
Result<StoredAndWorking> load_with_observations(ObservationSection& section, const std::filesystem::path& path,
                                                const Config* fallback = nullptr);

// As load_with_observations, for an edit made from `base`: without a file the working copy is the defaults with the
// base's display bookkeeping (aliases, observed and ambiguous sources), so what the other program learnt about the
// displays is not lost, while every setting the edit leaves alone keeps its default.
Result<StoredAndWorking> load_with_base(ObservationSection& section, const std::filesystem::path& path,
                                        const Config& base);

// The body of a locked read: the stored record with the pending observations merged (they stay pending); nothing
// when config.toml does not exist.
Result<std::optional<Config>> read_with_observations(const std::filesystem::path& path, ObservationSection& section);

// The shape of a locked operation that touches the observation section: under the configuration lock, open the
// section, record `displays`, run `body(path, section)`; the view is unmapped at the end in every case.
template <typename Body>
auto with_config_session(std::span<const injector::DisplayEntry> displays, Body&& body)
    -> std::invoke_result_t<Body, const std::filesystem::path&, ObservationSection&> {
  return with_config_lock([&](const std::filesystem::path& path)
                              -> std::invoke_result_t<Body, const std::filesystem::path&, ObservationSection&> {
    auto section = open_observation_section(path);
    if (!section)
      return std::unexpected(section.error());
    if (auto recorded = record_observations(*section, displays); !recorded)
      return std::unexpected(recorded.error());
    return std::forward<Body>(body)(path, *section);
  });
}

} // namespace tessaline::config
