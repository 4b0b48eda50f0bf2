/*
 * Turns the text of a config.toml into a Config in two stages: toml::parse builds a table, then
 * read_root walks its entries in document order and hands each recognised one to the decoder for
 * its field. Failures travel up as values through TRY, carrying a message and a source position,
 * until read_config_text formats them into a single error. The name table, the Field enumerators
 * and the switch in read_field have to stay in step, because a position in the table is cast
 * straight to a Field.
 */
#include <array>
#include <bitset>

#include <fmt/format.h>

#include "app/config/config_log.hpp"
#include "app/config/config_text.hpp"
#include "app/config/mapping_profile.hpp"
#include "app/config/text_forms.hpp"
#include "app/config/value_codecs.hpp"
#include "support/utf8.hpp"

namespace tessaline::config {
namespace {

// The values run from 0 to 27 and serve both as index into field_names and as bit number in
// read_root's duplicate check. A new field needs the same position here and in the name table, a
// larger stored_field_count and its own case in read_field.
enum class Field : std::size_t {
  pencil_mapping,
  finger_tap_enabled,
  finger_tap_disable_revision,
  finger_scroll_enabled,
  finger_natural_scrolling,
  gamma,
  squeeze_action,
  double_tap_action,
  draw_clutch_enabled,
  draw_clutch_key,
  display_index,
  target_display_id,
  pencil_relative_pointer_speed,
  finger_relative_pointer_speed,
  ipad_orientation,
  lock_aspect,
  mapping_mode,
  preferred_device_id,
  initial_setup_presented,
  pencil_test_completed,
  automatic_update_checks,
  last_update_check_unix_secs,
  ipad_region,
  display_region,
  ambiguous_display_sources,
  display_profiles,
  display_profile_aliases,
  observed_display_sources,
};

// Sizes the name table and the duplicate bitset alike. One name too many does not compile, but one
// too few compiles and leaves an empty entry at the end of the table.
constexpr std::size_t stored_field_count = 28;

// Stored names in field order; messages always use these, never the other names.
constexpr std::array<std::string_view, stored_field_count> field_names{
    "pencil_mapping",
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
};

// Two other spellings are tried before the table and lead to the same fields, so a document
// holding both spellings of one setting ends in read_root's duplicate error. The match is exact,
// including case.
std::optional<Field> field_for_key(std::string_view key) {
  if (key == "fingerNaturalScrolling")
    return Field::finger_natural_scrolling;
  // The value is taken over as it is, not inverted: `setup_hidden = true` gives
  // initial_setup_presented = true.
  if (key == "setup_hidden")
    return Field::initial_setup_presented;
  for (std::size_t i = 0; i < field_names.size(); ++i) {
    if (field_names[i] == key)
      return static_cast<Field>(i);
  }
  return std::nullopt;
}

// Repeated elements collapse silently into one, and an empty array gives an empty set. One element
// that read_text refuses fails the whole set.
ReadResult<std::set<std::string>> read_text_set(const toml::node& node) {
  const auto* array = node.as_array();
  if (array == nullptr)
    return std::unexpected(type_failure(node, "a sequence"));
  std::set<std::string> set;
  for (const auto& element : *array)
    set.insert(TRY(read_text(element)));
  return set;
}

ReadResult<std::map<std::string, std::string>> read_text_map(const toml::node& node) {
  // A date-time is refused like any other non-table value.
  const auto* table = node.as_table();
  if (table == nullptr)
    return std::unexpected(type_failure(node, "a map"));
  std::map<std::string, std::string> map;
  // A toml::table iterates by sorted key; going in document order instead means that, with several
  // bad values, the one standing first in the text is reported.
  for (const auto& [key, value] : entries_in_document_order(*table)) {
    map.insert_or_assign(std::string(key->str()), TRY(read_text(*value)));
  }
  return map;
}

// The date-time test has to come first: a date-time is not a table either, so the next test would
// catch it and name another expected type in the message.
ReadResult<std::map<std::string, DisplayMappingProfile>> read_profiles(const toml::node& node) {
  if (is_date_time(node))
    return std::unexpected(type_failure(node, "struct DisplayMappingProfileRaw"));
  const auto* table = node.as_table();
  if (table == nullptr)
    return std::unexpected(type_failure(node, "a map"));
  std::map<std::string, DisplayMappingProfile> profiles;
  for (const auto& [key, value] : entries_in_document_order(*table)) {
    DisplayMappingProfileRaw raw = TRY(read_raw_profile(*value));
    profiles.insert_or_assign(std::string(key->str()), profile_from_raw(raw));
  }
  return profiles;
}

// Unknown names are not an error: the mode is then inferred during normalisation.
ReadResult<std::optional<MappingMode>> read_lenient_mapping_mode(const toml::node& node) {
  // Only an unknown name is forgiven. A value that read_text refuses still fails the document.
  std::string name = TRY(read_text(node));
  auto mode = mapping_mode_from_name(name);
  if (!mode)
    log_config_warning(fmt::format("[config] unknown mapping mode '{}' — inferring from regions", name));
  return mode;
}

// The assignment happens after TRY has a value, so a refused value returns before its field is
// touched. An enumerator without a case would fall through to the successful return, and its
// setting would be ignored without any message.
ReadResult<void> read_field(Config& c, Field field, const toml::node& v) {
  switch (field) {
  case Field::pencil_mapping:
    c.pencil_mapping = TRY(read_pencil_mapping(v));
    break;
  case Field::finger_tap_enabled:
    c.finger_tap_enabled = TRY(read_flag(v));
    break;
  case Field::finger_tap_disable_revision:
    c.finger_tap_disable_revision = TRY(read_i64(v));
    break;
  case Field::finger_scroll_enabled:
    c.finger_scroll_enabled = TRY(read_flag(v));
    break;
  case Field::finger_natural_scrolling:
    c.finger_natural_scrolling = TRY(read_flag(v));
    break;
  case Field::gamma:
    c.gamma = TRY(read_f32(v));
    break;
  case Field::squeeze_action:
    c.squeeze_action = TRY(read_text(v));
    break;
  case Field::double_tap_action:
    c.double_tap_action = TRY(read_text(v));
    break;
  case Field::draw_clutch_enabled:
    c.draw_clutch_enabled = TRY(read_flag(v));
    break;
  case Field::draw_clutch_key:
    c.draw_clutch_key = TRY(read_text(v));
    break;
  case Field::display_index:
    c.display_index = TRY(read_unsigned(v, "usize"));
    break;
  case Field::target_display_id:
    c.target_display_id = TRY(read_text(v));
    break;
  case Field::pencil_relative_pointer_speed:
    c.pencil_relative_pointer_speed = TRY(read_f64(v));
    break;
  case Field::finger_relative_pointer_speed:
    c.finger_relative_pointer_speed = TRY(read_f64(v));
    break;
  case Field::ipad_orientation:
    c.ipad_orientation = TRY(read_text(v));
    break;
  case Field::lock_aspect:
    c.lock_aspect = TRY(read_flag(v));
    break;
  case Field::mapping_mode:
    // An unknown name stores an empty optional here, replacing whatever default_config() had set.
    c.mapping_mode = TRY(read_lenient_mapping_mode(v));
    break;
  case Field::preferred_device_id:
    c.preferred_device_id = TRY(read_text(v));
    break;
  case Field::initial_setup_presented:
    c.initial_setup_presented = TRY(read_flag(v));
    break;
  case Field::pencil_test_completed:
    c.pencil_test_completed = TRY(read_flag(v));
    break;
  case Field::automatic_update_checks:
    c.automatic_update_checks = TRY(read_flag(v));
    break;
  case Field::last_update_check_unix_secs:
    c.last_update_check_unix_secs = TRY(read_unsigned(v, "u64"));
    break;
  case Field::ipad_region:
    c.ipad_region = TRY(read_rect(v));
    break;
  case Field::display_region:
    c.display_region = TRY(read_rect(v));
    break;
  case Field::ambiguous_display_sources:
    c.ambiguous_display_sources = TRY(read_text_set(v));
    break;
  case Field::display_profiles:
    c.display_profiles = TRY(read_profiles(v));
    break;
  case Field::display_profile_aliases:
    c.display_profile_aliases = TRY(read_text_map(v));
    break;
  case Field::observed_display_sources:
    c.observed_display_sources = TRY(read_text_map(v));
    break;
  }
  return {};
}

ReadResult<Config> read_root(const toml::table& root) {
  Config config = default_config();
  std::bitset<stored_field_count> seen;
  for (const auto& [key, value] : entries_in_document_order(root)) {
    auto field = field_for_key(key->str());
    if (!field)
      continue;
    auto index = static_cast<std::size_t>(*field);
    // The TOML parser itself refuses a key repeated in the same spelling, so this catches two
    // spellings of one field. With `setup_hidden` first and `initial_setup_presented` later, bit
    // 18 is already set at the second key, and the error carries that key's position and the
    // stored name.
    if (seen.test(index)) {
      return std::unexpected(
          ReadFailure{fmt::format("duplicate field `{}`", field_names.at(index)), key->source().begin});
    }
    seen.set(index);
    // The first refused value ends the walk. The partly filled record is dropped with it, so
    // callers never see a mix of file values and defaults from a bad document.
    TRY_VOID(read_field(config, *field, *value));
  }
  return config;
}

// Gives syntax errors from the parser and refused values from read_field the same form, so a
// caller need not tell them apart.
std::unexpected<Error> placed_failure(std::string_view message, const toml::source_position& where) {
  return fail("TOML parse error at line {}, column {}: {}", where.line, where.column, message);
}

} // namespace

Result<Config> read_config_text(std::string_view text) {
  // Checked ahead of the parser so that bad bytes get this fixed message, without a line and
  // column.
  if (!is_valid_utf8(text))
    return fail("stream did not contain valid UTF-8");
  toml::table root;
  try {
    // toml::parse reports a syntax error by throwing; the catch turns it into a returned error so
    // that callers need to handle only Result.
    root = toml::parse(text);
  } catch (const toml::parse_error& error) {
    return placed_failure(error.description(), error.source().begin);
  }
  auto config = read_root(root);
  if (!config)
    return placed_failure(config.error().message, config.error().where);
  return std::move(*config);
}

} // namespace tessaline::config
