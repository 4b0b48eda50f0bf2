#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/config/config.hpp"

namespace tessaline::settings {

// The settings window's edits reach config.toml as a three-way merge: `fresh` is the file read under the lock,
// `edited` the user's copy of the view, `base` the stored copy that view was built from. A field the user did not
// change (edited equals base) keeps the file's value, so a change the receiver made meanwhile survives.
//
// The runtime field `pending_source_preference` carries the source-qualified identifier of the selected display
// (when it differs from its key), and `pending_source_profile_edits` the identifier each edited profile was written
// from; both only ever travel from the edit into the merge.

// The key under which a profile or target that the settings window wrote belongs in the freshly read file: the key
// itself, or where the receiver has since aliased it, the new key (only when the base knew the profile under
// exactly the old key). Nothing for an ambiguous key, or a source-qualified one while source keys are unverified.
std::optional<std::string> resolve_edited_profile_key(const config::Config& fresh, std::string_view key,
                                                      const config::Config& base);

// Whether the file aliases the source-qualified identifier `source_id` to `key` (letter case ignored).
bool is_same_display_key(const config::Config& fresh, std::string_view source_id, std::string_view key);

// `fresh` with the user's changes applied; see the rules at the fields' steps in the source.
config::Config merge_config_edit(config::Config fresh, const config::Config& edited, const config::Config& base,
                                 bool keep_preferred_device);

} // namespace tessaline::settings
