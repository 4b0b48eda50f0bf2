/*
 * Pins the parts of the configuration record that other code and stored data can depend on: the
 * default values, the names and numbers of the pencil actions, and the exact debug text. The
 * rendering test fills a few fields with awkward values, checks how each is written, and then
 * walks the whole text to confirm the field order. Adding, renaming or moving a field means
 * updating these expectations too.
 */
#include <gtest/gtest.h>

#include "app/config/config.hpp"
#include "app/config/config_debug.hpp"

namespace tessaline::config {
namespace {

TEST(ConfigRecord, DefaultsMatchTheDocumentedRecord) {
  Config c = default_config();
  EXPECT_EQ(c.pencil_mapping, PencilMapping::Absolute);
  EXPECT_FALSE(c.finger_tap_enabled);
  EXPECT_FALSE(c.finger_scroll_enabled);
  EXPECT_TRUE(c.finger_natural_scrolling);
  EXPECT_EQ(c.finger_tap_disable_revision, 0);
  // Exact float comparison is fine here because 1.0 has an exact binary representation.
  EXPECT_EQ(c.gamma, 1.0F);
  EXPECT_EQ(c.squeeze_action, "RightClick");
  EXPECT_EQ(c.double_tap_action, "ToggleEraser");
  EXPECT_TRUE(c.draw_clutch_enabled);
  EXPECT_EQ(c.draw_clutch_key, "LeftShift");
  EXPECT_EQ(c.display_index, 0U);
  EXPECT_EQ(c.target_display_id, std::nullopt);
  EXPECT_EQ(c.ipad_orientation, "Landscape");
  EXPECT_FALSE(c.lock_aspect);
  EXPECT_EQ(c.mapping_mode, std::nullopt);
  EXPECT_EQ(c.preferred_device_id, "");
  EXPECT_TRUE(c.automatic_update_checks);
  EXPECT_EQ(c.last_update_check_unix_secs, std::nullopt);
  // The extra parentheses are required: the preprocessor does not treat braces as grouping and
  // would split the macro arguments at the commas.
  EXPECT_EQ(c.ipad_region, (RectConfig{0, 0, 1, 1}));
  EXPECT_EQ(c.display_region, (RectConfig{0, 0, 1, 1}));
  EXPECT_TRUE(c.display_profiles.empty());
  EXPECT_FALSE(c.source_ownership_unverified);
  EXPECT_EQ(c.pending_source_preference, std::nullopt);
}

TEST(ConfigRecord, PencilActionsHaveBothNameColumns) {
  EXPECT_EQ(config_name(PencilAction::RightClick), "RightClick");
  // The two columns differ in the case of the first letter, so one cannot be used in place of the
  // other in a lookup.
  EXPECT_EQ(shortcut_name(PencilAction::RightClick), "rightClick");
  EXPECT_EQ(config_name(PencilAction::ToggleEraser), "ToggleEraser");
  // The numeric values are fixed as well as the names. Inserting an enumerator earlier in the list
  // would shift them and fail here.
  EXPECT_EQ(static_cast<int>(PencilAction::ToggleEraser), 4);
  EXPECT_EQ(config_name(PencilAction::Disabled), "Disabled");
  EXPECT_EQ(shortcut_name(PencilAction::Disabled), "disabled");
  EXPECT_EQ(static_cast<int>(PencilAction::Disabled), 10);
  EXPECT_EQ(debug_string(PencilAction::ZoomOut), "ZoomOut");
}

TEST(ConfigRecord, DebugRenderingShowsEveryFieldInOrder) {
  Config c = default_config();
  // The embedded quote tests escaping: the value a"b must come out as Some("a\"b").
  c.target_display_id = "a\"b";
  c.mapping_mode = MappingMode::match_aspect;
  // 0.8 has no exact float form. Widened to double it would print as roughly 0.800000012, so the
  // expected "0.8" shows that the short float form is rendered.
  c.gamma = 0.8F;
  c.ambiguous_display_sources = {"s"};
  // The empty braces leave the display region at its defaults, which the expected text shows as 0,
  // 0, 1, 1. A profile lists its display region before its iPad region, the reverse of the order
  // in Config itself.
  c.display_profiles["k"] = DisplayMappingProfile{true, MappingMode::custom, {}, {0.5, 0, 0.5, 1}};
  std::string text = debug_string(c);
  // rfind with position 0 can match only at the very start, so this is a prefix test.
  EXPECT_EQ(text.rfind("Config { pencil_mapping: Absolute, finger_tap_enabled: false, ", 0), 0U) << text;
  // The leading comma and space tie the match to a whole field name, so a longer name that merely
  // ends in "gamma" would not satisfy it.
  EXPECT_NE(text.find(", gamma: 0.8, squeeze_action: \"RightClick\", "), std::string::npos) << text;
  EXPECT_NE(text.find(", target_display_id: Some(\"a\\\"b\"), "), std::string::npos) << text;
  EXPECT_NE(text.find(", mapping_mode: Some(MatchAspect), "), std::string::npos) << text;
  // Whole numbers keep a decimal part, so 0 is written as 0.0, and an absent optional is written
  // as None.
  EXPECT_NE(text.find(", last_update_check_unix_secs: None, ipad_region: RectConfig { x: 0.0, y: 0.0, width: 1.0, "
                      "height: 1.0 }, "),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("display_profiles: {\"k\": DisplayMappingProfile { lock_aspect: true, mode: Custom, "
                      "display_region: RectConfig { x: 0.0, y: 0.0, width: 1.0, height: 1.0 }, ipad_region: "
                      "RectConfig { x: 0.5, y: 0.0, width: 0.5, height: 1.0 } }}"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("ambiguous_display_sources: {\"s\"}"), std::string::npos) << text;
  // Anchored at the end, so a field added after the last one fails here even though the name walk
  // below would not notice it.
  EXPECT_TRUE(text.ends_with(", source_ownership_unverified: false, pending_source_profile_edits: {}, "
                             "pending_source_preference: None }"))
      << text;
  // All 31 fields appear in declaration order.
  const char* names[] = {"pencil_mapping",
                         "finger_tap_enabled",
                         "finger_tap_disable_revision",
                         "finger_scroll_enabled",
                         "finger_natural_scrolling",
                         "gamma",
                         "squeeze_action",
                         "double_tap_action",
                         "draw_clutch_enabled",
                         "draw_clutch_key",
                         "display_index",
                         "target_display_id",
                         "pencil_relative_pointer_speed",
                         "finger_relative_pointer_speed",
                         "ipad_orientation",
                         "lock_aspect",
                         "mapping_mode",
                         "preferred_device_id",
                         "initial_setup_presented",
                         "pencil_test_completed",
                         "automatic_update_checks",
                         "last_update_check_unix_secs",
                         "ipad_region",
                         "display_region",
                         "ambiguous_display_sources",
                         "display_profiles",
                         "display_profile_aliases",
                         "observed_display_sources",
                         "source_ownership_unverified",
                         "pending_source_profile_edits",
                         "pending_source_preference"};
  // Each search starts where the previous name was found, so a field rendered too early is not
  // found and the test fails. Nested profiles repeat names such as ipad_region, but they come
  // later in the text than the top-level ones.
  std::size_t at = 0;
  for (const char* name : names) {
    at = text.find(std::string(name) + ": ", at);
    // Has to stop at the first miss: npos as the next starting point would make every following
    // name fail too and hide which one was wrong.
    ASSERT_NE(at, std::string::npos) << name;
  }
}

} // namespace
} // namespace tessaline::config
