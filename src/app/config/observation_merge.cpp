#include "app/config/observation_merge.hpp"

#include <vector>

#include "app/config/config_store.hpp"
#include "app/config/display_profiles.hpp"
#include "app/config/normalize.hpp"

namespace tessaline::config {

Result<void> record_observations(ObservationSection& section, std::span<const injector::DisplayEntry> displays) {
  std::vector<SourceObservation> observed;
  for (const auto& display : displays)
    if (display.alias_key)
      observed.push_back({*display.alias_key, display.key});
  return record_source_observations(section, observed);
}

Result<void> merge_observations(ObservationSection& section, Config& config) {
  for (const auto& [source, names] : pending_observations(section))
    for (const auto& name : names)
      observe_source(config, source, name);
  prune_ambiguous_profiles(config);
  return {};
}

Result<StoredAndWorking> load_with_observations(ObservationSection& section, const std::filesystem::path& path,
                                                const Config* fallback) {
  auto stored = read_config_file(path);
  if (!stored)
    return std::unexpected(stored.error());
  StoredAndWorking loaded{std::move(*stored), {}};
  loaded.working = loaded.stored ? *loaded.stored : fallback ? *fallback : default_config();
  TRY_VOID(merge_observations(section, loaded.working));
  return loaded;
}

Result<StoredAndWorking> load_with_base(ObservationSection& section, const std::filesystem::path& path,
                                        const Config& base) {
  Config fallback = default_config();
  fallback.display_profile_aliases = base.display_profile_aliases;
  fallback.observed_display_sources = base.observed_display_sources;
  fallback.ambiguous_display_sources = base.ambiguous_display_sources;
  return load_with_observations(section, path, &fallback);
}

Result<std::optional<Config>> read_with_observations(const std::filesystem::path& path, ObservationSection& section) {
  auto loaded = load_with_observations(section, path);
  if (!loaded)
    return std::unexpected(loaded.error());
  if (!loaded->stored)
    return std::optional<Config>{};
  return std::optional<Config>(std::move(loaded->working));
}

} // namespace tessaline::config
