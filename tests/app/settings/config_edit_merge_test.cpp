/*
 * Checks a three-way merge of settings: fresh is the file as it stands now, base is what the
 * user's edit started from, and edited is the result of that edit. A value the user changed
 * against base goes into fresh, unless a rule about the file's own fields, display keys or
 * profiles forbids it. The merge tests are tables of small functions that alter default configs,
 * and run compares the whole merged Config, so a field that a case does not mention must come out
 * as it is in fresh. The last two tests call the key helpers directly, with the alias and
 * ambiguity lists that the merge cases also use.
 */
#include "app/settings/config_edit_merge.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "app/config/display_key_text.hpp"

namespace tessaline::settings {
namespace {

using config::Config;
using config::DisplayMappingProfile;
using config::MappingMode;
using config::RectConfig;

// Three profiles with different contents, so the result shows whose profile was kept: the cases
// mostly put left_half in the base, right_half in the edit and matched in the file.
const DisplayMappingProfile left_half{false, MappingMode::custom, {0, 0, 0.5, 1}, {0, 0, 1, 1}};
const DisplayMappingProfile right_half{false, MappingMode::custom, {0.5, 0, 0.5, 1}, {0, 0, 1, 1}};
const DisplayMappingProfile matched{true, MappingMode::match_aspect, {0, 0, 1, 1}, {0, 0.1, 1, 0.8}};

// A source-qualified display key, as opposed to plain keys such as "mon-a". The difference matters
// while the file's source keys are unverified: this one is then refused and a plain key is not.
const std::string source_id = "\\\\?\\DISPLAY#DEL41A8#5&1#{e6f07b5f}#target:4353#source:\\\\.\\DISPLAY1";

// One row of a merge table. setup may be null; edit and expect are called without a check, so a
// case with nothing to do there passes an empty lambda.
struct MergeCase {
  const char* name;
  // fresh and base start as the defaults; edited starts as base once `setup` made base.
  std::function<void(Config& fresh, Config& base)> setup;
  // Gets a copy of base, not of fresh, so whatever it leaves alone counts as unchanged by the
  // user.
  std::function<void(Config& edited)> edit;
  // Applied to a copy of fresh (after setup): what the merge must give.
  std::function<void(Config& expected)> expect;
  // Last and defaulted so that cases can leave it out; a single case passes false.
  bool keep_preferred_device = true;
};

// Takes copies because it overwrites gamma. Only gamma gets this treatment: a NaN in another field
// would make the comparison fail. The comparison prints no field values, so the case name is the
// only hint on failure.
void expect_same(Config merged, Config expected, const char* name) {
  // NaN never equals itself: where both hold one, they agree.
  if (std::isnan(merged.gamma) && std::isnan(expected.gamma))
    merged.gamma = expected.gamma = 0;
  EXPECT_TRUE(merged == expected) << name;
}

// The order matters: setup must run before the two copies are made, or edited and expected would
// start from the plain defaults and a case's starting state would look like a change.
void run(const MergeCase& c) {
  Config fresh = config::default_config();
  Config base = config::default_config();
  if (c.setup)
    c.setup(fresh, base);
  Config edited = base;
  c.edit(edited);
  Config expected = fresh;
  c.expect(expected);
  expect_same(merge_config_edit(fresh, edited, base, c.keep_preferred_device), expected, c.name);
}

// Plain fields follow one rule: if edited differs from base, the edit wins, even over a change
// made in the file; if not, the file's value stays. The remaining cases are the exceptions, namely
// the tap counter, the first-run flags, the file's own fields and the preferred device.
TEST(MergeConfigEdit, SettingsFieldsFlagsAndTheFilesOwnFields) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const MergeCase cases[] = {
      {"receiver's device kept beside the user's gamma",
       [](Config& fresh, Config&) { fresh.preferred_device_id = "ipad-r"; }, [](Config& e) { e.gamma = 1.5F; },
       [](Config& x) { x.gamma = 1.5F; }},
      {"both changed gamma: the user's value", [](Config& fresh, Config&) { fresh.gamma = 0.8F; },
       [](Config& e) { e.gamma = 1.5F; }, [](Config& x) { x.gamma = 1.5F; }},
      {"an unchanged field keeps the file's value", [](Config& fresh, Config&) { fresh.gamma = 0.8F; },
       [](Config& e) { e.finger_scroll_enabled = true; }, [](Config& x) { x.finger_scroll_enabled = true; }},
      {"a NaN in the edit counts as changed", [](Config& fresh, Config&) { fresh.gamma = 0.8F; },
       [nan](Config& e) { e.gamma = nan; }, [nan](Config& x) { x.gamma = nan; }},
      {"every plain field is taken when changed", nullptr,
       [](Config& e) {
         // A value equal to the default would count as unchanged, so a field is tested here only
         // while the value written differs from its default. Keep that in mind when a default
         // changes.
         e.pencil_mapping = config::PencilMapping::Relative;
         e.finger_natural_scrolling = false;
         e.squeeze_action = "Undo";
         e.double_tap_action = "Redo";
         e.draw_clutch_enabled = false;
         e.draw_clutch_key = "RightAlt";
         e.pencil_relative_pointer_speed = 2.5;
         e.finger_relative_pointer_speed = 0.75;
         e.ipad_orientation = "Portrait";
         e.automatic_update_checks = false;
       },
       [](Config& x) {
         x.pencil_mapping = config::PencilMapping::Relative;
         x.finger_natural_scrolling = false;
         x.squeeze_action = "Undo";
         x.double_tap_action = "Redo";
         x.draw_clutch_enabled = false;
         x.draw_clutch_key = "RightAlt";
         x.pencil_relative_pointer_speed = 2.5;
         x.finger_relative_pointer_speed = 0.75;
         x.ipad_orientation = "Portrait";
         x.automatic_update_checks = false;
       }},
      {"taps off while the file had them on: revision + 1",
       [](Config& fresh, Config& base) {
         fresh.finger_tap_enabled = base.finger_tap_enabled = true;
         // The counter is taken from the file and raised by one, 3 to 4, because the taps go from
         // on to off there. The 40 that the edit carries is ignored.
         fresh.finger_tap_disable_revision = 3;
       },
       [](Config& e) {
         e.finger_tap_enabled = false;
         e.finger_tap_disable_revision = 40;
       },
       [](Config& x) {
         x.finger_tap_enabled = false;
         x.finger_tap_disable_revision = 4;
       }},
      {"taps on: revision unchanged", [](Config& fresh, Config&) { fresh.finger_tap_disable_revision = 3; },
       [](Config& e) { e.finger_tap_enabled = true; }, [](Config& x) { x.finger_tap_enabled = true; }},
      {"taps off while the file already had them off: revision unchanged",
       [](Config& fresh, Config& base) {
         // Only the base has taps on. The user did turn them off, but for the file nothing
         // switches, so the counter stays at 3.
         base.finger_tap_enabled = true;
         fresh.finger_tap_disable_revision = 3;
       },
       [](Config& e) { e.finger_tap_enabled = false; }, [](Config&) {}},
      {"first-run flags set in the file stay set",
       [](Config& fresh, Config& base) {
         // These flags only ever go from false to true in a merge. The edit clears
         // initial_setup_presented, which the base had set, and the file's true still stands.
         fresh.initial_setup_presented = fresh.pencil_test_completed = true;
         base.initial_setup_presented = true;
       },
       [](Config& e) { e.initial_setup_presented = e.pencil_test_completed = false; }, [](Config&) {}},
      {"first-run flags set by the edit are set", nullptr,
       [](Config& e) { e.initial_setup_presented = e.pencil_test_completed = true; },
       [](Config& x) { x.initial_setup_presented = x.pencil_test_completed = true; }},
      {"the file's own fields are never taken from the edit",
       [](Config& fresh, Config&) {
         fresh.last_update_check_unix_secs = 100;
         fresh.display_profile_aliases = {{"src-a", "mon-a"}};
         fresh.observed_display_sources = {{"src-b", "mon-b"}};
         fresh.ambiguous_display_sources = {"src-c"};
       },
       [](Config& e) {
         // None of these six values reaches the result. The counter is among them because it moves
         // only through the tap rule above, never by being copied.
         e.last_update_check_unix_secs = 200;
         e.display_profile_aliases = {{"src-x", "mon-x"}};
         e.observed_display_sources = {{"src-y", "mon-y"}};
         e.ambiguous_display_sources = {"src-z"};
         e.source_ownership_unverified = true;
         e.finger_tap_disable_revision = 9;
       },
       [](Config&) {}},
      {"the preferred device never comes from the edit while kept",
       [](Config& fresh, Config&) { fresh.preferred_device_id = "ipad-r"; },
       [](Config& e) { e.preferred_device_id = "ipad-u"; }, [](Config&) {}},
      {"the preferred device comes from the edit when not kept",
       [](Config& fresh, Config&) { fresh.preferred_device_id = "ipad-r"; },
       [](Config& e) { e.preferred_device_id = "ipad-u"; }, [](Config& x) { x.preferred_device_id = "ipad-u"; }, false},
  };
  for (const auto& c : cases)
    run(c);
}

// The global regions are taken only when neither the file nor the edit has a display profile and
// the file has no ambiguous or unverified source. Otherwise the four region fields are left as the
// file has them, without affecting the rest of the edit.
TEST(MergeConfigEdit, GlobalRegionsOnlyWhileNoDisplayHasAProfile) {
  auto edit_regions = [](Config& e) {
    e.lock_aspect = true;
    e.mapping_mode = MappingMode::match_aspect;
    e.ipad_region = {0, 0.1, 1, 0.8};
    e.display_region = {0.25, 0, 0.5, 1};
  };
  // The same function serves as edit and as expectation: where the regions are accepted, all four
  // values must arrive unchanged.
  auto take_regions = edit_regions;
  auto nothing = [](Config&) {};
  const MergeCase cases[] = {
      {"merged into a file without profiles", nullptr, edit_regions, take_regions},
      {"a region counts as changed by one number", nullptr, [](Config& e) { e.display_region.height = 0.5; },
       [](Config& x) { x.display_region.height = 0.5; }},
      {"the file has a profile", [](Config& fresh, Config&) { fresh.display_profiles["mon-a"] = left_half; },
       edit_regions, nothing},
      {"the file has an ambiguous source", [](Config& fresh, Config&) { fresh.ambiguous_display_sources = {"src"}; },
       edit_regions, nothing},
      {"the file's source keys are unverified",
       [](Config& fresh, Config&) { fresh.source_ownership_unverified = true; }, edit_regions, nothing},
      {"the edit has a profile", nullptr,
       [&](Config& e) {
         // The regions are dropped because the edit itself brings a profile, but that profile is
         // still written to the file.
         edit_regions(e);
         e.display_profiles["mon-a"] = left_half;
       },
       [](Config& x) { x.display_profiles["mon-a"] = left_half; }},
  };
  for (const auto& c : cases)
    run(c);
}

// Profiles are merged one key at a time, after the key has been translated to the one the file
// uses now. A key listed as ambiguous is skipped whatever its letter case, so "MON-A" is dropped
// when the file lists "mon-a". The target display and its index follow at the end of the table.
TEST(MergeConfigEdit, ProfilesAndTheTargetFollowTheFilesKeys) {
  const MergeCase cases[] = {
      {"a profile the receiver aliased since is written under the new key",
       [](Config& fresh, Config& base) {
         // The profile was known as "old" when the edit began and the file has since moved it to
         // "new". The user's change must land under "new", and no "old" entry may come back.
         base.display_profiles["old"] = left_half;
         fresh.display_profile_aliases = {{"old", "new"}};
         fresh.display_profiles["new"] = left_half;
       },
       [](Config& e) { e.display_profiles["old"] = right_half; },
       [](Config& x) { x.display_profiles["new"] = right_half; }},
      {"an alias is followed only for a profile the base held under exactly that key",
       [](Config& fresh, Config&) {
         // Here the base had no profile "old", so nothing shows that the edit meant the display
         // now called "new". The profile is dropped and left_half stays.
         fresh.display_profile_aliases = {{"old", "new"}};
         fresh.display_profiles["new"] = left_half;
       },
       [](Config& e) { e.display_profiles["old"] = right_half; }, [](Config&) {}},
      {"a profile equal to the base's is not written over the file's",
       [](Config& fresh, Config& base) {
         // The file's profile changed while the user left theirs alone, so matched must not be
         // overwritten by the older left_half.
         base.display_profiles["mon-a"] = left_half;
         fresh.display_profiles["mon-a"] = matched;
       },
       [](Config&) {}, [](Config&) {}},
      {"an unchanged profile still fills a key the file lacks",
       [](Config& fresh, Config& base) {
         // Being unchanged protects only a profile that exists in the file. With no "mon-a" there,
         // nothing would be overwritten and the user's copy is added.
         base.display_profiles["mon-a"] = left_half;
         fresh.display_profiles["mon-b"] = matched;
       },
       [](Config&) {}, [](Config& x) { x.display_profiles["mon-a"] = left_half; }},
      {"a changed profile replaces the file's",
       [](Config& fresh, Config& base) {
         base.display_profiles["mon-a"] = left_half;
         fresh.display_profiles["mon-a"] = matched;
       },
       [](Config& e) { e.display_profiles["mon-a"] = right_half; },
       [](Config& x) { x.display_profiles["mon-a"] = right_half; }},
      {"profiles the edit lacks stay in the file",
       [](Config& fresh, Config& base) {
         // "mon-b" is known only to the file. Its absence from the edit is not read as a deletion.
         base.display_profiles["mon-a"] = left_half;
         fresh.display_profiles["mon-a"] = left_half;
         fresh.display_profiles["mon-b"] = matched;
       },
       [](Config& e) { e.display_profiles["mon-a"] = right_half; },
       [](Config& x) { x.display_profiles["mon-a"] = right_half; }},
      {"a profile for an ambiguous key is skipped",
       [](Config& fresh, Config&) { fresh.ambiguous_display_sources = {"mon-a"}; },
       [](Config& e) { e.display_profiles["MON-A"] = right_half; }, [](Config&) {}},
      {"a profile written from a source the file no longer aliases to its key is skipped",
       [](Config& fresh, Config&) {
         // The edit recorded that "mon-a" was written from this source, but the file now ties the
         // source to "mon-b". Neither the profile nor its pending source entry is taken.
         fresh.display_profile_aliases = {{source_id, "mon-b"}};
       },
       [](Config& e) {
         e.display_profiles["mon-a"] = right_half;
         e.pending_source_profile_edits["mon-a"] = source_id;
       },
       [](Config&) {}},
      {"a profile written from a source the file aliases to its key keeps the source",
       [](Config& fresh, Config&) {
         // The same edit as in the case before, with the file's alias agreeing this time, so the
         // profile and its pending source entry are written together.
         fresh.display_profile_aliases = {{source_id, "mon-a"}};
       },
       [](Config& e) {
         e.display_profiles["mon-a"] = right_half;
         e.pending_source_profile_edits["mon-a"] = source_id;
       },
       [](Config& x) {
         x.display_profiles["mon-a"] = right_half;
         x.pending_source_profile_edits["mon-a"] = source_id;
       }},
      {"an edited target and index are taken",
       [](Config& fresh, Config& base) {
         // Base and file hold the same target, so the edit is the only one to change it. The
         // profile is there because a file with neither target nor profiles follows another rule,
         // shown further down.
         fresh.display_profiles["mon-a"] = base.display_profiles["mon-a"] = left_half;
         fresh.target_display_id = base.target_display_id = "mon-a";
       },
       [](Config& e) {
         e.target_display_id = "mon-b";
         e.display_index = 1;
       },
       [](Config& x) {
         x.target_display_id = "mon-b";
         x.display_index = 1;
       }},
      {"a source-qualified target that no longer matches under the file leaves target and index",
       [](Config& fresh, Config& base) {
         fresh.display_profiles["mon-a"] = base.display_profiles["mon-a"] = left_half;
         fresh.target_display_id = base.target_display_id = "mon-a";
         // The file ties the source to "mon-c" while the edit chose "mon-b". Target, source and
         // index are then all refused; taking the index alone would leave it paired with the old
         // target.
         fresh.display_profile_aliases = {{source_id, "mon-c"}};
       },
       [](Config& e) {
         e.target_display_id = "mon-b";
         e.pending_source_preference = source_id;
         e.display_index = 1;
       },
       [](Config&) {}},
      {"a source-qualified target the file still aliases is taken with its source",
       [](Config& fresh, Config& base) {
         fresh.display_profiles["mon-a"] = base.display_profiles["mon-a"] = left_half;
         fresh.target_display_id = base.target_display_id = "mon-a";
         // The alias is spelled "MON-B" and still matches. The result keeps the edit's own
         // spelling, "mon-b".
         fresh.display_profile_aliases = {{source_id, "MON-B"}};
       },
       [](Config& e) {
         e.target_display_id = "mon-b";
         e.pending_source_preference = source_id;
         e.display_index = 1;
       },
       [](Config& x) {
         x.target_display_id = "mon-b";
         x.pending_source_preference = source_id;
         x.display_index = 1;
       }},
      {"an unchanged target leaves the receiver's choice",
       [](Config& fresh, Config& base) {
         fresh.display_profiles["mon-a"] = left_half;
         // The edit starts as a copy of the base, so its "mon-a" is no change by the user and the
         // file's "mon-b" stays.
         base.target_display_id = "mon-a";
         fresh.target_display_id = "mon-b";
       },
       [](Config&) {}, [](Config&) {}},
      {"a file without target or profiles takes the base's target",
       [](Config&, Config& base) { base.target_display_id = "mon-a"; }, [](Config&) {},
       [](Config& x) { x.target_display_id = "mon-a"; }},
      {"the base's target is not taken when it is ambiguous in the file",
       [](Config& fresh, Config& base) {
         // Without the ambiguous entry this would be the case above, where an empty target is
         // filled from the base. The entry alone prevents it.
         base.target_display_id = "mon-a";
         fresh.ambiguous_display_sources = {"mon-a"};
       },
       [](Config&) {}, [](Config&) {}},
  };
  for (const auto& c : cases)
    run(c);
}

// The function returns the key to write an edited profile under, or nothing when the profile has
// to be dropped. Following an alias needs proof that the base held the profile under exactly the
// given key and had neither aliased it nor listed it as ambiguous.
TEST(ResolveEditedProfileKey, AliasesAndAmbiguityIgnoreLetterCaseProfilesDoNot) {
  struct Case {
    const char* name;
    std::function<void(Config& fresh, Config& base)> setup;
    std::string key;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"no alias: the key itself", nullptr, "mon-a", "mon-a"},
      {"ambiguous in the file, other case", [](Config& f, Config&) { f.ambiguous_display_sources = {"mon-a"}; },
       "MON-A", std::nullopt},
      {"aliased, base held exactly that key",
       [](Config& f, Config& b) {
         // The alias is stored as "old" and found for "OLD", while the base's profile matches
         // because its spelling is exactly "OLD".
         f.display_profile_aliases = {{"old", "new"}};
         b.display_profiles["OLD"] = left_half;
       },
       "OLD", "new"},
      {"aliased, base held the key in other case",
       [](Config& f, Config& b) {
         // Differs from the case above only in the spelling of the base's profile, which is enough
         // to refuse the key.
         f.display_profile_aliases = {{"old", "new"}};
         b.display_profiles["old"] = left_half;
       },
       "OLD", std::nullopt},
      {"aliased, base already aliased it",
       [](Config& f, Config& b) {
         // The profile matches exactly, so the refusal comes from the base's own alias, found
         // although it is spelled "OLD".
         f.display_profile_aliases = {{"old", "new"}};
         b.display_profile_aliases = {{"OLD", "other"}};
         b.display_profiles["old"] = left_half;
       },
       "old", std::nullopt},
      {"aliased, base listed it as ambiguous",
       [](Config& f, Config& b) {
         // Again the profile matches exactly; the ambiguous entry in the base, in other letter
         // case, is what refuses it.
         f.display_profile_aliases = {{"old", "new"}};
         b.ambiguous_display_sources = {"OLD"};
         b.display_profiles["old"] = left_half;
       },
       "old", std::nullopt},
      {"source-qualified while the file's source keys are unverified",
       [](Config& f, Config&) { f.source_ownership_unverified = true; }, source_id, std::nullopt},
      {"a plain key while unverified", [](Config& f, Config&) { f.source_ownership_unverified = true; }, "mon-a",
       "mon-a"},
  };
  for (const auto& c : cases) {
    // Plain Config objects rather than default_config(), so these cases rest on nothing but the
    // fields their setup fills.
    Config fresh, base;
    if (c.setup)
      c.setup(fresh, base);
    EXPECT_EQ(resolve_edited_profile_key(fresh, c.key, base), c.expected) << c.name;
  }
}

// The answer is yes only if the file aliases the source to the key, ignoring letter case, and its
// source data can be relied on. A source without an alias gives no, not a guess.
TEST(IsSameDisplayKey, OnlyAnAliasToTheKeyCounts) {
  struct Case {
    const char* name;
    std::function<void(Config& fresh)> setup;
    std::string source, key;
    bool expected;
  };
  const Case cases[] = {
      {"aliased to the key, other case",
       [](Config& f) {
         f.display_profile_aliases = {{source_id, "MON-A"}};
       },
       source_id, "mon-a", true},
      {"aliased to another key",
       [](Config& f) {
         f.display_profile_aliases = {{source_id, "mon-b"}};
       },
       source_id, "mon-a", false},
      {"no alias", nullptr, source_id, "mon-a", false},
      {"ambiguous",
       [](Config& f) {
         f.display_profile_aliases = {{source_id, "mon-a"}};
         // The alias itself matches, so the ambiguous entry alone turns the answer to no. It is
         // stored in lower case to show that this lookup ignores case as well.
         f.ambiguous_display_sources = {config::ascii_lower(source_id)};
       },
       source_id, "mon-a", false},
      {"unverified",
       [](Config& f) {
         f.display_profile_aliases = {{source_id, "mon-a"}};
         // As in the case above, the alias matches and one flag overrules it.
         f.source_ownership_unverified = true;
       },
       source_id, "mon-a", false},
  };
  for (const auto& c : cases) {
    Config fresh;
    if (c.setup)
      c.setup(fresh);
    EXPECT_EQ(is_same_display_key(fresh, c.source, c.key), c.expected) << c.name;
  }
}

} // namespace
} // namespace tessaline::settings
