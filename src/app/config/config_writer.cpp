/*
 * Builds the config.toml document by adding the values of a record to one TomlTable in a fixed
 * sequence and printing it at the end. The key names are spelled out by hand and must equal the
 * stored names the reader looks up, or a saved setting would be skipped as unknown on the next
 * read. A value that cannot be stored returns an error before printing starts, so the caller gets
 * a whole document or none.
 */
#include <limits>

#include "app/config/config_text.hpp"
#include "app/config/toml_document.hpp"
#include "app/config/value_codecs.hpp"

namespace tessaline::config {
namespace {

// TOML integers are signed 64-bit; a larger unsigned value cannot be stored.
Result<TomlValue> unsigned_value(std::uint64_t value) {
  // 9223372036854775807 still passes and 9223372036854775808 is refused. Without the test the cast
  // below would turn the latter into a negative number.
  if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return fail("out-of-range value for u64 type");
  }
  return TomlValue{static_cast<std::int64_t>(value)};
}

TomlValue text(std::string_view value) { return TomlValue{std::string(value)}; }

// Entries are added in the map's own order, which for the std::map fields is sorted by key and so
// does not depend on the order of insertion. `write` turns one mapped value into a TomlValue.
template <typename Map, typename Write> TomlTable map_table(const Map& map, Write write) {
  TomlTable table;
  for (const auto& [key, value] : map)
    table.add(key, write(value));
  return table;
}

} // namespace

Result<std::string> write_config_text(const Config& c) {
  TomlTable root;
  root.add("pencil_mapping", text(stored_name(c.pencil_mapping)));
  root.add("finger_tap_enabled", {c.finger_tap_enabled});
  root.add("finger_tap_disable_revision", {c.finger_tap_disable_revision});
  root.add("finger_scroll_enabled", {c.finger_scroll_enabled});
  root.add("finger_natural_scrolling", {c.finger_natural_scrolling});
  // Widened from 32 bits: 0.8f is written 0.800000011920929 and reads back as the same float.
  root.add("gamma", {static_cast<double>(c.gamma)});
  root.add("squeeze_action", text(c.squeeze_action));
  root.add("double_tap_action", text(c.double_tap_action));
  root.add("draw_clutch_enabled", {c.draw_clutch_enabled});
  root.add("draw_clutch_key", text(c.draw_clutch_key));
  root.add("display_index", TRY(unsigned_value(c.display_index)));
  // TOML has no null, so an unset target is expressed by leaving its key out. The reader then
  // keeps what default_config() holds for it.
  if (c.target_display_id)
    root.add("target_display_id", text(*c.target_display_id));
  root.add("pencil_relative_pointer_speed", {c.pencil_relative_pointer_speed});
  root.add("finger_relative_pointer_speed", {c.finger_relative_pointer_speed});
  root.add("ipad_orientation", text(c.ipad_orientation));
  root.add("lock_aspect", {c.lock_aspect});
  // Left out when no mode is set, rather than written as a made-up name that the reader would warn
  // about.
  if (c.mapping_mode)
    root.add("mapping_mode", text(stored_name(*c.mapping_mode)));
  root.add("preferred_device_id", text(c.preferred_device_id));
  root.add("initial_setup_presented", {c.initial_setup_presented});
  root.add("pencil_test_completed", {c.pencil_test_completed});
  root.add("automatic_update_checks", {c.automatic_update_checks});
  if (c.last_update_check_unix_secs) {
    root.add("last_update_check_unix_secs", TRY(unsigned_value(*c.last_update_check_unix_secs)));
  }
  root.add("ipad_region", {write_rect(c.ipad_region)});
  root.add("display_region", {write_rect(c.display_region)});
  // An empty collection gets no key at all; the same holds for the three maps below.
  if (!c.ambiguous_display_sources.empty()) {
    TomlArray sources;
    for (const auto& source : c.ambiguous_display_sources)
      sources.items.push_back(text(source));
    root.add("ambiguous_display_sources", {std::move(sources)});
  }
  if (!c.display_profiles.empty()) {
    root.add("display_profiles",
             {map_table(c.display_profiles, [](const auto& p) { return TomlValue{write_profile(p)}; })});
  }
  if (!c.display_profile_aliases.empty()) {
    root.add("display_profile_aliases", {map_table(c.display_profile_aliases, text)});
  }
  if (!c.observed_display_sources.empty()) {
    root.add("observed_display_sources", {map_table(c.observed_display_sources, text)});
  }
  return print_toml_document(root);
}

} // namespace tessaline::config
