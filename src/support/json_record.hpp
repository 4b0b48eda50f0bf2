#pragma once

// Declared records for the strict JSON reader: a record lists its fields once (name, member, kind, required or
// optional) and read_record() applies the shared rules to it:
//   object form  keys compared byte for byte; an unknown key is refused ("unknown field …, expected <all
//                names>") or its value skipped; a repeated field fails before its value is read; at `}` the first
//                absent required field in declaration order fails ("missing field …") at the closing brace.
//   array form   the fields in declaration order, optional ones included (null for absent); a short array fails
//                with "invalid length N, expected <array name>" at its closing bracket (unless the record lets
//                a tail of optional fields default), a long one with
//                "trailing characters".
//   other value  "invalid type: <found>, expected <record name>".
// A kind is any callable JsonReader& -> JsonRead<V>; kinds compose with list_of, optional_of and record_kind.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/strict_json_reader.hpp"

namespace tessaline {

enum class UnknownFields { refuse, skip };

// What an array form shorter than the record does: fail, or leave its missing trailing fields at their defaults
// as long as none of them is required (older files that stopped before fields added later).
enum class ShortArrays { refuse, default_optional_tail };

template <typename R> struct JsonField {
  std::string_view name;
  bool required = true;
  // Reads the member's value (the cursor stands after the colon, or at the array element) into the record.
  std::function<JsonRead<void>(JsonReader&, R&)> read;
  // A second key read as this field (an older spelling); an object holding both is a repeated field.
  std::string_view alias = {};
};

template <typename R> struct JsonRecord {
  std::string_view name;       // "struct Job"
  std::string_view array_name; // "struct Job with 11 elements"
  UnknownFields unknown = UnknownFields::refuse;
  std::vector<JsonField<R>> fields;
  ShortArrays short_arrays = ShortArrays::refuse;

  std::vector<std::string_view> field_names() const {
    std::vector<std::string_view> names;
    for (const auto& field : fields)
      names.push_back(field.name);
    return names;
  }
  // Position of the field with exactly this name or alias.
  std::optional<std::size_t> find(std::string_view key) const {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].name == key || (!fields[i].alias.empty() && fields[i].alias == key))
        return i;
    }
    return std::nullopt;
  }
};

// ---- kinds ----
inline JsonRead<std::string> read_json_string(JsonReader& reader) { return reader.read_string("a string"); }
inline JsonRead<std::filesystem::path> read_json_path(JsonReader& reader) {
  auto text = reader.read_string("path string");
  if (!text)
    return std::unexpected(text.error());
  return std::filesystem::path(std::move(*text));
}
inline JsonRead<bool> read_json_bool(JsonReader& reader) { return reader.read_bool(); }
inline JsonRead<std::uint8_t> read_json_u8(JsonReader& reader) {
  auto value = reader.read_unsigned(0xFF, "u8");
  if (!value)
    return std::unexpected(value.error());
  return static_cast<std::uint8_t>(*value);
}
inline JsonRead<std::uint32_t> read_json_u32(JsonReader& reader) {
  auto value = reader.read_unsigned(0xFFFFFFFFu, "u32");
  if (!value)
    return std::unexpected(value.error());
  return static_cast<std::uint32_t>(*value);
}
inline JsonRead<std::uint64_t> read_json_u64(JsonReader& reader) { return reader.read_unsigned(UINT64_MAX, "u64"); }
inline JsonRead<std::int64_t> read_json_i64(JsonReader& reader) { return reader.read_i64(); }

// Any JSON number as the reader classified it; another value is the invalid-type error naming `expected`.
inline JsonRead<JsonNumber> read_json_number(JsonReader& reader, std::string_view expected) {
  const auto next = reader.peek_whitespace();
  if (!next)
    return std::unexpected(reader.peek_error("EOF while parsing a value"));
  if (*next == '-') {
    reader.eat();
    return reader.parse_number(false);
  }
  if (*next >= '0' && *next <= '9')
    return reader.parse_number(true);
  return std::unexpected(reader.peek_invalid_type(expected));
}

// A signed integer of T's width; `expected` names it in errors ("i16", "i32").
template <typename T> JsonRead<T> read_json_signed(JsonReader& reader, std::string_view expected) {
  auto number = read_json_number(reader, expected);
  if (!number)
    return std::unexpected(number.error());
  auto value = signed_from_number(*number, expected);
  if (!value)
    return std::unexpected(reader.fix(value.error()));
  if (*value < std::numeric_limits<T>::min() || *value > std::numeric_limits<T>::max())
    return std::unexpected(reader.fix(invalid_value(number->describe(), expected)));
  return static_cast<T>(*value);
}
inline JsonRead<std::int16_t> read_json_i16(JsonReader& reader) {
  return read_json_signed<std::int16_t>(reader, "i16");
}
inline JsonRead<std::int32_t> read_json_i32(JsonReader& reader) {
  return read_json_signed<std::int32_t>(reader, "i32");
}

template <typename Kind>
using KindValue = typename decltype(std::declval<Kind&>()(std::declval<JsonReader&>()))::value_type;

// A JSON array of values of one kind, possibly empty; anything else expects "a sequence".
template <typename Kind> auto list_of(Kind kind) {
  return [kind](JsonReader& reader) -> JsonRead<std::vector<KindValue<Kind>>> {
    using Items = std::vector<KindValue<Kind>>;
    return reader.read_array<Items>("a sequence", [&kind](JsonReader& inner) -> JsonRead<Items> {
      Items items;
      bool first = true;
      while (true) {
        auto more = inner.next_element(first);
        if (!more)
          return std::unexpected(more.error());
        if (!*more)
          return items;
        auto item = kind(inner);
        if (!item)
          return std::unexpected(item.error());
        items.push_back(std::move(*item));
      }
    });
  };
}

// `null` is absent; anything else is read by the kind.
template <typename Kind> auto optional_of(Kind kind) {
  return [kind](JsonReader& reader) -> JsonRead<std::optional<KindValue<Kind>>> {
    auto null = reader.read_option_null();
    if (!null)
      return std::unexpected(null.error());
    if (*null)
      return std::optional<KindValue<Kind>>{};
    auto value = kind(reader);
    if (!value)
      return std::unexpected(value.error());
    return std::optional<KindValue<Kind>>(std::move(*value));
  };
}

// ---- fields ----
template <typename R, typename V, typename Kind>
JsonField<R> json_field(std::string_view name, V R::*member, Kind kind) {
  return {name, true, [member, kind](JsonReader& reader, R& record) -> JsonRead<void> {
            auto value = kind(reader);
            if (!value)
              return std::unexpected(value.error());
            record.*member = std::move(*value);
            return {};
          }};
}

// May be missing (then it keeps its default) but, when given, must be a value of its kind.
template <typename R, typename V, typename Kind>
JsonField<R> json_defaulted_field(std::string_view name, V R::*member, Kind kind) {
  auto field = json_field(name, member, kind);
  field.required = false;
  return field;
}

// May be missing or null; both leave the member absent.
template <typename R, typename V, typename Kind>
JsonField<R> json_optional_field(std::string_view name, std::optional<V> R::*member, Kind kind) {
  auto read = optional_of(kind);
  return {name, false, [member, read](JsonReader& reader, R& record) -> JsonRead<void> {
            auto value = read(reader);
            if (!value)
              return std::unexpected(value.error());
            record.*member = std::move(*value);
            return {};
          }};
}

// The fields of a record kept flat inside another one (a time stamp beside a command).
template <typename R, typename Inner>
void embed_fields(std::vector<JsonField<R>>& into, Inner R::*member, const std::vector<JsonField<Inner>>& fields) {
  for (const auto& field : fields) {
    into.push_back({field.name, field.required, [member, read = field.read](JsonReader& reader, R& record) {
                      return read(reader, record.*member);
                    }});
  }
}

// ---- records ----
template <typename R> JsonRead<R> read_record(JsonReader& reader, const JsonRecord<R>& shape) {
  return reader.read_compound<R>(
      shape.name,
      [&shape](JsonReader& inner) -> JsonRead<R> {
        R record{};
        std::vector<bool> seen(shape.fields.size(), false);
        auto members = inner.for_each_member([&](const std::string& key) -> JsonRead<void> {
          const auto index = shape.find(key);
          if (!index) {
            if (shape.unknown == UnknownFields::refuse) {
              const auto names = shape.field_names();
              return std::unexpected(unknown_field(key, names));
            }
            if (auto colon = inner.object_colon(); !colon)
              return std::unexpected(colon.error());
            return inner.skip_value();
          }
          if (seen[*index])
            return std::unexpected(duplicate_field(shape.fields[*index].name));
          seen[*index] = true;
          if (auto colon = inner.object_colon(); !colon)
            return std::unexpected(colon.error());
          return shape.fields[*index].read(inner, record);
        });
        if (!members)
          return std::unexpected(members.error());
        for (std::size_t i = 0; i < shape.fields.size(); ++i) {
          if (!seen[i] && shape.fields[i].required)
            return std::unexpected(missing_field(shape.fields[i].name));
        }
        return record;
      },
      [&shape](JsonReader& inner) -> JsonRead<R> {
        R record{};
        bool first = true;
        for (std::size_t i = 0; i < shape.fields.size(); ++i) {
          auto more = inner.next_element(first);
          if (!more)
            return std::unexpected(more.error());
          if (!*more) {
            bool required_left = shape.short_arrays == ShortArrays::refuse;
            for (std::size_t rest = i; rest < shape.fields.size() && !required_left; ++rest)
              required_left = shape.fields[rest].required;
            if (required_left)
              return std::unexpected(invalid_length(i, shape.array_name));
            return record;
          }
          if (auto read = shape.fields[i].read(inner, record); !read)
            return std::unexpected(read.error());
        }
        return record;
      });
}

template <typename R> auto record_kind(const JsonRecord<R>& shape) {
  return [&shape](JsonReader& reader) { return read_record(reader, shape); };
}

} // namespace tessaline
