/*
 * Passes the coordinator's config edits on to the functions that carry them out, keeping no state
 * between calls.
 */
#include "app/startup/locked_config_files.hpp"

#include "app/config/config_members.hpp"
#include "app/core/save_matched_aspect_region.hpp"

namespace tessaline::startup {
namespace {

class LockedConfigFiles final : public core::ConfigFiles {
public:
  Result<void> save_matched_aspect_region(std::span<const injector::DisplayEntry> displays,
                                          const core::MatchedAspectRegion& matched) override {
    // The qualifier matters: the bare name would find this member instead of the free function.
    // The same holds for the refresh below.
    return core::save_matched_aspect_region(displays, matched);
  }
  Result<void> refresh_display_profiles(config::Config& config,
                                        std::span<const injector::DisplayEntry> displays) override {
    // The caller's config goes on by reference, so changes the refresh makes to it are visible to
    // the caller.
    return config::refresh_display_profiles(config, displays);
  }
  Result<void> forget_tablets_in_config(std::span<const std::string> tablet_ids) override {
    return config::clear_removed_preferred_device({}, tablet_ids);
  }
};

} // namespace

std::unique_ptr<core::ConfigFiles> locked_config_files() { return std::make_unique<LockedConfigFiles>(); }

} // namespace tessaline::startup
