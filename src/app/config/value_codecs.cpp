#include "app/config/value_codecs.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include <fmt/format.h>

#include "app/config/text_forms.hpp"
#include "support/quoted_text.hpp"

namespace tessaline::config {
namespace {

std::unexpected<ReadFailure> failure(const toml::node& node, std::string message) {
  return std::unexpected(ReadFailure{std::move(message), node.source().begin});
}

bool is_number(const toml::node& node) { return node.is_integer() || node.is_floating_point(); }

double number_value(const toml::node& node) {
  if (const auto* integer = node.as_integer())
    return static_cast<double>(integer->get());
  return node.as_floating_point()->get();
}

constexpr std::array<std::string_view, 4> rect_keys{"x", "y", "width", "height"};

double& rect_field(RectConfig& rect, std::size_t index) {
  switch (index) {
  case 0:
    return rect.x;
  case 1:
    return rect.y;
  case 2:
    return rect.width;
  default:
    return rect.height;
  }
}

std::optional<std::size_t> rect_key_index(std::string_view key) {
  for (std::size_t i = 0; i < rect_keys.size(); ++i) {
    if (rect_keys[i] == key)
      return i;
  }
  return std::nullopt;
}

std::string_view scalar_kind(const toml::node& node) {
  if (node.is_string())
    return "string";
  if (node.is_integer())
    return "integer";
  if (node.is_floating_point())
    return "float";
  if (node.is_boolean())
    return "boolean";
  return "datetime";
}

// The one-key table form of the pencil mapping: the key names the value, its own value must be empty.
ReadResult<PencilMapping> read_pencil_mapping_table(const toml::table& table, const toml::node& node) {
  if (table.empty())
    return failure(node, "wanted exactly 1 element, found 0 elements");
  if (table.size() > 1)
    return failure(node, "wanted exactly 1 element, more than 1 element");
  auto entry = table.cbegin();
  const toml::key& key = entry->first;
  const toml::node& value = entry->second;
  if (const auto* inner = value.as_table()) {
    if (!inner->empty())
      return failure(value, "expected empty table");
  } else if (const auto* array = value.as_array()) {
    if (!array->empty())
      return failure(value, "expected empty array");
  } else {
    return failure(value, fmt::format("expected table, found {}", scalar_kind(value)));
  }
  return key.str() == "Relative" ? PencilMapping::Relative : PencilMapping::Absolute;
}

} // namespace

std::string describe_found(const toml::node& node) {
  if (const auto* integer = node.as_integer())
    return fmt::format("integer `{}`", integer->get());
  if (const auto* number = node.as_floating_point())
    return fmt::format("floating point `{}`", float_text(number->get()));
  if (const auto* flag = node.as_boolean())
    return fmt::format("boolean `{}`", flag->get() ? "true" : "false");
  if (const auto* text = node.as_string())
    return "string " + quoted_debug(text->get());
  if (node.is_array())
    return "sequence";
  return "map";
}

ReadFailure type_failure(const toml::node& node, std::string_view expected) {
  return ReadFailure{fmt::format("invalid type: {}, expected {}", describe_found(node), expected), node.source().begin};
}

std::vector<std::pair<const toml::key*, const toml::node*>> entries_in_document_order(const toml::table& table) {
  std::vector<std::pair<const toml::key*, const toml::node*>> entries;
  for (const auto& [key, value] : table)
    entries.emplace_back(&key, &value);
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    const auto& pa = a.first->source().begin;
    const auto& pb = b.first->source().begin;
    return pa.line != pb.line ? pa.line < pb.line : pa.column < pb.column;
  });
  return entries;
}

bool is_date_time(const toml::node& node) { return node.is_date() || node.is_time() || node.is_date_time(); }

ReadResult<double> read_f64(const toml::node& node) {
  if (!is_number(node))
    return std::unexpected(type_failure(node, "f64"));
  return number_value(node);
}

ReadResult<float> read_f32(const toml::node& node) {
  // Converted straight from the integer, so a large integer is rounded once, not twice.
  if (const auto* integer = node.as_integer())
    return static_cast<float>(integer->get());
  if (const auto* number = node.as_floating_point())
    return static_cast<float>(number->get());
  return std::unexpected(type_failure(node, "f32"));
}

ReadResult<std::int64_t> read_i64(const toml::node& node) {
  if (const auto* integer = node.as_integer())
    return integer->get();
  return std::unexpected(type_failure(node, "i64"));
}

ReadResult<std::uint64_t> read_unsigned(const toml::node& node, std::string_view kind) {
  const auto* integer = node.as_integer();
  if (integer == nullptr)
    return std::unexpected(type_failure(node, kind));
  if (integer->get() < 0) {
    return failure(node, fmt::format("invalid value: integer `{}`, expected {}", integer->get(), kind));
  }
  return static_cast<std::uint64_t>(integer->get());
}

ReadResult<bool> read_flag(const toml::node& node) {
  if (const auto* flag = node.as_boolean())
    return flag->get();
  return std::unexpected(type_failure(node, "a boolean"));
}

ReadResult<std::string> read_text(const toml::node& node) {
  if (const auto* text = node.as_string())
    return text->get();
  return std::unexpected(type_failure(node, "a string"));
}

TomlTable write_rect(const RectConfig& rect) {
  TomlTable table;
  table.add("x", {rect.x});
  table.add("y", {rect.y});
  table.add("width", {rect.width});
  table.add("height", {rect.height});
  return table;
}

ReadResult<RectConfig> read_rect(const toml::node& node) {
  RectConfig rect;
  if (const auto* table = node.as_table()) {
    for (const auto& [key, value] : entries_in_document_order(*table)) {
      auto index = rect_key_index(key->str());
      if (!index)
        continue;
      rect_field(rect, *index) = TRY(read_f64(*value));
    }
    return rect;
  }
  if (const auto* array = node.as_array()) {
    for (std::size_t i = 0; i < std::min<std::size_t>(array->size(), rect_keys.size()); ++i) {
      rect_field(rect, i) = TRY(read_f64(*array->get(i)));
    }
    return rect;
  }
  if (is_date_time(node))
    return rect;
  return std::unexpected(type_failure(node, "struct RectConfig"));
}

TomlTable write_profile(const DisplayMappingProfile& profile) {
  TomlTable table;
  table.add("lock_aspect", {profile.lock_aspect});
  table.add("mode", {std::string(stored_name(profile.mode))});
  table.add("display_region", {write_rect(profile.display_region)});
  table.add("ipad_region", {write_rect(profile.ipad_region)});
  return table;
}

ReadResult<DisplayMappingProfileRaw> read_raw_profile(const toml::node& node) {
  DisplayMappingProfileRaw raw;
  if (const auto* table = node.as_table()) {
    bool ipad_region_seen = false;
    for (const auto& [key, value] : entries_in_document_order(*table)) {
      std::string_view name = key->str();
      if (name == "lock_aspect") {
        raw.lock_aspect = read_optional_flag(*value);
      } else if (name == "mode") {
        raw.mode = read_optional_mode(*value);
      } else if (name == "display_region") {
        raw.display_region = read_optional_region(*value);
      } else if (name == "ipad_region" || name == "tablet_region") {
        // Both names fill one field; TOML already refuses either name twice.
        if (ipad_region_seen) {
          return std::unexpected(ReadFailure{"duplicate field `ipad_region`", key->source().begin});
        }
        ipad_region_seen = true;
        raw.ipad_region = read_optional_region(*value);
      }
    }
    return raw;
  }
  if (const auto* array = node.as_array()) {
    if (array->size() > 0)
      raw.lock_aspect = read_optional_flag(*array->get(0));
    if (array->size() > 1)
      raw.mode = read_optional_mode(*array->get(1));
    if (array->size() > 2)
      raw.display_region = read_optional_region(*array->get(2));
    if (array->size() > 3)
      raw.ipad_region = read_optional_region(*array->get(3));
    return raw;
  }
  if (is_date_time(node))
    return raw;
  return std::unexpected(type_failure(node, "struct DisplayMappingProfileRaw"));
}

std::optional<bool> read_optional_flag(const toml::node& node) {
  if (const auto* flag = node.as_boolean())
    return flag->get();
  return std::nullopt;
}

std::optional<MappingMode> read_optional_mode(const toml::node& node) {
  if (const auto* text = node.as_string())
    return mapping_mode_from_name(text->get());
  return std::nullopt;
}

std::optional<RectConfig> read_optional_region(const toml::node& node) {
  RectConfig rect;
  if (const auto* table = node.as_table()) {
    for (const auto& [key, value] : *table) {
      auto index = rect_key_index(key.str());
      if (!index)
        continue;
      if (!is_number(value))
        return std::nullopt;
      rect_field(rect, *index) = number_value(value);
    }
    return rect;
  }
  if (const auto* array = node.as_array()) {
    if (array->size() > rect_keys.size())
      return std::nullopt;
    for (std::size_t i = 0; i < array->size(); ++i) {
      if (!is_number(*array->get(i)))
        return std::nullopt;
      rect_field(rect, i) = number_value(*array->get(i));
    }
    return rect;
  }
  if (is_date_time(node))
    return rect;
  return std::nullopt;
}

ReadResult<PencilMapping> read_pencil_mapping(const toml::node& node) {
  if (const auto* text = node.as_string()) {
    return text->get() == "Relative" ? PencilMapping::Relative : PencilMapping::Absolute;
  }
  if (const auto* table = node.as_table())
    return read_pencil_mapping_table(*table, node);
  return failure(node, "wanted string or table");
}

} // namespace tessaline::config
