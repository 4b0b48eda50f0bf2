/*
 * Loads, migrates, checks and saves the set of pencil shortcuts. Loading first probes the version,
 * parses the bytes in the matching form, replaces an outdated scenario slot and then validates the
 * result. A missing file yields a set built from two configured action names and the catalog.
 * Saving validates before it writes, and loading goes through the same save when asked to store a
 * default or migrated set.
 */
#include "app/shell/pencil_shortcuts_file.hpp"

#include <algorithm>
#include <set>
#include <string>

#include "app/config/config_path.hpp"
#include "app/files/atomic_write.hpp"
#include "app/records/pencil_catalog.hpp"
#include "app/records/pencil_shortcut_codecs.hpp"
#include "app/records/pencil_shortcut_rules.hpp"
#include "app/records/pencil_shortcut_writer.hpp"
#include "platform/file_replace.hpp"
#include "support/json_record.hpp"

namespace tessaline::shell {
using namespace records;
namespace {

constexpr std::string_view invalid_set = "invalid Tessaline Pencil shortcuts";
constexpr std::uint8_t current_version = 2;

struct VersionProbe {
  std::uint8_t version = 0;
};

// Only `version` is read at first; the rest of the document is skipped until its record is known.
const JsonRecord<VersionProbe>& version_record() {
  static const JsonRecord<VersionProbe> record{"struct Shortcuts",
                                               "struct Shortcuts with 4 elements",
                                               UnknownFields::skip,
                                               {json_field("version", &VersionProbe::version, read_json_u8)}};
  return record;
}

// The file is one object; the array form of the records is not a file.
JsonRead<VersionProbe> read_version(JsonReader& reader) {
  if (reader.peek_whitespace() != '{')
    return std::unexpected(reader.peek_invalid_type("struct Shortcuts"));
  return read_record(reader, version_record());
}

Binding eraser_chord() { return Binding{KeyBinding{{Chord{"KeyE", {}}}}}; }

// The eraser toggle is stored as a chord here too, so new sets and migrated ones express it alike.
Binding binding_for_action(config::PencilAction action) {
  return action == config::PencilAction::ToggleEraser ? eraser_chord() : Binding{BuiltinBinding{action}};
}

// The position of a name is cast to the enum, so `pencil_action_config_names` must keep the order
// of the `PencilAction` values: a match at index 2 gives the action with value 2.
config::PencilAction action_or(std::string_view name, config::PencilAction fallback) {
  const auto& names = config::pencil_action_config_names;
  auto found = std::ranges::find(names, name);
  return found == names.end() ? fallback : static_cast<config::PencilAction>(found - names.begin());
}

// An absent binding stays absent, and a binding other than the built-in eraser toggle is left as
// it is.
void migrate_eraser(std::optional<Binding>& binding) {
  if (binding) {
    auto* builtin = std::get_if<BuiltinBinding>(&binding->value);
    if (builtin && builtin->action == config::PencilAction::ToggleEraser)
      binding = eraser_chord();
  }
}

Binding migrated_eraser(Binding binding) {
  std::optional<Binding> held{std::move(binding)};
  migrate_eraser(held);
  return std::move(*held);
}

// Of each legacy global only the `fallback` binding is carried over. Scenarios move across whole,
// with their eraser toggles rewritten.
Shortcuts from_legacy(Legacy legacy) {
  Shortcuts shortcuts;
  shortcuts.version = current_version;
  shortcuts.squeeze = migrated_eraser(std::move(legacy.squeeze.fallback));
  shortcuts.double_tap = migrated_eraser(std::move(legacy.double_tap.fallback));
  shortcuts.scenarios = std::move(legacy.scenarios);
  for (auto& scenario : shortcuts.scenarios) {
    migrate_eraser(scenario.squeeze);
    migrate_eraser(scenario.double_tap);
  }
  return shortcuts;
}

// `id` must exist in `catalog`, since the search result is dereferenced unchecked. The reference
// points into the catalog, so callers copy before changing anything.
const Scenario& catalog_scenario(const Catalog& catalog, std::string_view id) {
  return *std::ranges::find(catalog.defaults, id, &Scenario::id);
}

// This system has no Goodnotes; its slot goes to the MediBang / FireAlpaca scenario, keeping the user's choices.
bool replace_goodnotes_slot(Shortcuts& shortcuts) {
  constexpr std::string_view medibang = "medibang-firealpaca";
  // With the scenario already present, a replacement would create a second one with the same id,
  // which `validate_shortcuts` rejects. The old slot then stays as it is.
  if (std::ranges::find(shortcuts.scenarios, medibang, &Scenario::id) != shortcuts.scenarios.end())
    return false;
  auto slot = std::ranges::find_if(shortcuts.scenarios, [](const Scenario& scenario) {
    return scenario.id == "goodnotes" && scenario.kind == ScenarioKind::app;
  });
  if (slot == shortcuts.scenarios.end())
    return false;
  // The catalog entry supplies everything not copied from the slot below, and the result takes the
  // slot's place in the list.
  Scenario replacement = catalog_scenario(windows_catalog(), medibang);
  replacement.enabled = slot->enabled;
  replacement.squeeze = slot->squeeze;
  // Only a changed double-tap counts as the user's choice. If the slot still has the Goodnotes
  // default, the replacement keeps its own default from the catalog.
  if (slot->double_tap != catalog_scenario(base_catalog(), "goodnotes").double_tap)
    replacement.double_tap = slot->double_tap;
  *slot = std::move(replacement);
  return true;
}

// The bytes are parsed twice, first for the version and then for the full record. Any version
// other than 1 takes the current form; a 3, for instance, could at the latest not get past
// `validate_shortcuts`, which requires 2.
Result<LoadedSet> read_set_document(std::string_view bytes) {
  auto probe = parse_json(bytes, read_version);
  if (!probe)
    return std::unexpected(probe.error());
  LoadedSet loaded;
  if (probe->version == 1) {
    auto legacy = parse_legacy(bytes);
    if (!legacy)
      return std::unexpected(legacy.error());
    loaded.shortcuts = from_legacy(std::move(*legacy));
    loaded.migrated = true;
  } else {
    auto shortcuts = parse_shortcuts(bytes);
    if (!shortcuts)
      return std::unexpected(shortcuts.error());
    loaded.shortcuts = std::move(*shortcuts);
  }
  return loaded;
}

} // namespace

Result<LoadedSet> read_shortcuts_file(std::string_view bytes) {
  auto loaded = read_set_document(bytes);
  if (!loaded)
    return std::unexpected(loaded.error());
  // The slot is replaced before validation, because validation demands this system's default
  // scenarios and an older file may lack the new one. A version 2 file changed here counts as
  // migrated too, so it gets saved.
  if (replace_goodnotes_slot(loaded->shortcuts))
    loaded->migrated = true;
  if (!validate_shortcuts(loaded->shortcuts))
    return fail(std::string{invalid_set});
  return loaded;
}

Result<std::filesystem::path> shortcuts_file_path() {
  auto config = config::config_file_path();
  if (!config)
    return fail("Tessaline config directory is unavailable");
  return config->replace_filename("pencil-shortcuts.json");
}

Shortcuts default_shortcuts(std::string_view squeeze_action, std::string_view double_tap_action) {
  Shortcuts shortcuts;
  shortcuts.version = current_version;
  shortcuts.squeeze = binding_for_action(action_or(squeeze_action, config::PencilAction::RightClick));
  shortcuts.double_tap = binding_for_action(action_or(double_tap_action, config::PencilAction::ToggleEraser));
  shortcuts.scenarios = windows_catalog().defaults;
  return shortcuts;
}

// Scenarios beyond the catalog's defaults are allowed, and their order is not checked.
bool validate_shortcuts(const Shortcuts& shortcuts) {
  if (shortcuts.version != current_version || !is_valid_binding(shortcuts.squeeze) ||
      !is_valid_binding(shortcuts.double_tap) || !std::ranges::all_of(shortcuts.scenarios, is_valid_scenario))
    return false;
  // The views point into the ids of `shortcuts`, which outlive this set.
  std::set<std::string_view> ids;
  for (const auto& scenario : shortcuts.scenarios) {
    if (!ids.insert(scenario.id).second)
      return false;
  }
  // An entry with the right id but another kind does not satisfy the requirement.
  return std::ranges::all_of(windows_catalog().defaults, [&](const Scenario& required) {
    return std::ranges::any_of(shortcuts.scenarios, [&](const Scenario& scenario) {
      return scenario.id == required.id && scenario.kind == required.kind;
    });
  });
}

Result<Shortcuts> load_shortcuts_at(const std::filesystem::path& path, std::string_view squeeze_action,
                                    std::string_view double_tap_action, bool save) {
  auto bytes = platform::read_whole_file(path);
  if (!bytes) {
    // Only a missing file leads to defaults. Any other read failure is returned, so that an
    // existing but unreadable file is not replaced by a default set.
    if (bytes.error().kind != platform::FileFailureKind::not_found)
      return fail(bytes.error().message);
    auto shortcuts = default_shortcuts(squeeze_action, double_tap_action);
    if (save) {
      // If the default set cannot be saved, the whole load fails and the caller does not get the
      // defaults.
      if (auto saved = save_shortcuts_at(path, shortcuts); !saved)
        return std::unexpected(saved.error());
    }
    return shortcuts;
  }
  auto loaded = read_shortcuts_file(*bytes);
  if (!loaded)
    return std::unexpected(loaded.error());
  // A file that needed no migration is not rewritten.
  if (save && loaded->migrated) {
    if (auto saved = save_shortcuts_at(path, loaded->shortcuts); !saved)
      return std::unexpected(saved.error());
  }
  return std::move(loaded->shortcuts);
}

Result<Shortcuts> load_shortcuts(std::string_view squeeze_action, std::string_view double_tap_action, bool save) {
  auto path = shortcuts_file_path();
  if (!path)
    return std::unexpected(path.error());
  return load_shortcuts_at(*path, squeeze_action, double_tap_action, save);
}

Result<void> save_shortcuts_at(const std::filesystem::path& path, const Shortcuts& shortcuts) {
  if (!validate_shortcuts(shortcuts))
    return fail(std::string{invalid_set});
  auto written =
      files::write_file_atomic(path, write_shortcuts_pretty(shortcuts), files::AtomicWritePolicy::settings_file());
  if (!written)
    return std::unexpected(written.error());
  return {};
}

Result<void> save_shortcuts(const Shortcuts& shortcuts) {
  // Checking before the path is resolved reports an invalid set as such even when no config
  // directory is available. `save_shortcuts_at` checks again because it can be called directly.
  if (!validate_shortcuts(shortcuts))
    return fail(std::string{invalid_set});
  auto path = shortcuts_file_path();
  if (!path)
    return std::unexpected(path.error());
  return save_shortcuts_at(*path, shortcuts);
}

} // namespace tessaline::shell
