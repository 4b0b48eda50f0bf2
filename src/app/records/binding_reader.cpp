#include "app/records/binding_reader.hpp"

#include <array>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace tessaline::records {
namespace {

constexpr std::array<std::string_view, 3> binding_type_names{"builtin", "key", "alternate"};
constexpr std::array<std::string_view, 3> binding_variant_names{
    "struct variant Binding::Builtin", "struct variant Binding::Key", "struct variant Binding::Alternate"};
constexpr std::array<std::string_view, 3> binding_member_names{"action", "keys", "keys"};

std::string elements_in_sequence(std::size_t count) {
  return count == 1 ? "1 element in sequence" : fmt::format("{} elements in sequence", count);
}

JsonRead<std::string> string_from_value(const JsonValue& value) {
  if (value.kind != JsonValue::Kind::string)
    return std::unexpected(invalid_type(value.describe(), "a string"));
  return value.string;
}

// An enumeration of unit values held in a buffered value: its name, {"name": null}, or its number.
JsonRead<std::size_t> unit_variant_from_value(const JsonValue& value, std::span<const std::string_view> names) {
  const auto find = [&](const std::string& text) -> JsonRead<std::size_t> {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == text)
        return i;
    }
    return std::unexpected(unknown_variant(text, names));
  };
  switch (value.kind) {
  case JsonValue::Kind::string:
    return find(value.string);
  case JsonValue::Kind::object: {
    if (value.members.size() != 1)
      return std::unexpected(invalid_value("map", "map with a single key"));
    auto index = find(value.members[0].first);
    if (!index)
      return index;
    const JsonValue& unit = value.members[0].second;
    if (unit.kind != JsonValue::Kind::null)
      return std::unexpected(invalid_type(unit.describe(), "unit"));
    return index;
  }
  case JsonValue::Kind::number:
    if (value.number.kind == JsonNumber::Kind::unsigned_integer) {
      if (value.number.unsigned_value < names.size())
        return static_cast<std::size_t>(value.number.unsigned_value);
      return std::unexpected(
          invalid_value(value.number.describe(), fmt::format("variant index 0 <= i < {}", names.size())));
    }
    break;
  default:
    break;
  }
  return std::unexpected(invalid_type(value.describe(), "string or map"));
}

JsonRead<std::vector<ChordModifier>> modifiers_from_value(const JsonValue& value) {
  if (value.kind != JsonValue::Kind::array)
    return std::unexpected(invalid_type(value.describe(), "a sequence"));
  std::vector<ChordModifier> mods;
  for (const auto& item : value.items) {
    auto modifier = chord_modifier_from_value(item);
    if (!modifier)
      return std::unexpected(modifier.error());
    mods.push_back(*modifier);
  }
  return mods;
}

template <std::size_t N> JsonRead<std::array<Chord, N>> chords_from_value(const JsonValue& value) {
  const std::string expected = fmt::format("an array of length {}", N);
  if (value.kind != JsonValue::Kind::array)
    return std::unexpected(invalid_type(value.describe(), expected));
  if (value.items.size() != N)
    return std::unexpected(invalid_length(value.items.size(), expected));
  std::array<Chord, N> chords;
  for (std::size_t i = 0; i < N; ++i) {
    auto chord = chord_from_value(value.items[i]);
    if (!chord)
      return std::unexpected(chord.error());
    chords[i] = std::move(*chord);
  }
  return chords;
}

// The variant's single member, from the members left beside the tag or the elements after it.
JsonRead<const JsonValue*> variant_member(std::size_t type, const JsonValue& rest) {
  const std::string_view member = binding_member_names[type];
  if (rest.kind == JsonValue::Kind::array) {
    if (rest.items.empty()) {
      return std::unexpected(invalid_length(0, fmt::format("{} with 1 element", binding_variant_names[type])));
    }
    if (rest.items.size() > 1)
      return std::unexpected(invalid_length(rest.items.size(), elements_in_sequence(1)));
    return &rest.items[0];
  }
  const JsonValue* found = nullptr;
  for (const auto& [key, value] : rest.members) {
    if (key != member) {
      const std::string_view names[] = {member};
      return std::unexpected(unknown_field(key, names));
    }
    if (found != nullptr)
      return std::unexpected(duplicate_field(member));
    found = &value;
  }
  if (found == nullptr)
    return std::unexpected(missing_field(member));
  return found;
}

} // namespace

JsonRead<PencilAction> pencil_action_from_value(const JsonValue& value) {
  auto index = unit_variant_from_value(value, config::pencil_action_shortcut_names);
  if (!index)
    return std::unexpected(index.error());
  return static_cast<PencilAction>(*index);
}

JsonRead<ChordModifier> chord_modifier_from_value(const JsonValue& value) {
  auto index = unit_variant_from_value(value, chord_modifier_names);
  if (!index)
    return std::unexpected(index.error());
  return static_cast<ChordModifier>(*index);
}

JsonRead<Chord> chord_from_value(const JsonValue& value) {
  Chord chord;
  if (value.kind == JsonValue::Kind::array) {
    if (value.items.size() < 2)
      return std::unexpected(invalid_length(value.items.size(), "struct Chord with 2 elements"));
    if (value.items.size() > 2)
      return std::unexpected(invalid_length(value.items.size(), elements_in_sequence(2)));
    auto code = string_from_value(value.items[0]);
    if (!code)
      return std::unexpected(code.error());
    auto mods = modifiers_from_value(value.items[1]);
    if (!mods)
      return std::unexpected(mods.error());
    return Chord{std::move(*code), std::move(*mods)};
  }
  if (value.kind != JsonValue::Kind::object)
    return std::unexpected(invalid_type(value.describe(), "struct Chord"));
  bool have_code = false;
  bool have_mods = false;
  for (const auto& [key, member] : value.members) {
    if (key == "code") {
      if (have_code)
        return std::unexpected(duplicate_field("code"));
      auto code = string_from_value(member);
      if (!code)
        return std::unexpected(code.error());
      chord.code = std::move(*code);
      have_code = true;
    } else if (key == "mods") {
      if (have_mods)
        return std::unexpected(duplicate_field("mods"));
      auto mods = modifiers_from_value(member);
      if (!mods)
        return std::unexpected(mods.error());
      chord.mods = std::move(*mods);
      have_mods = true;
    }
  }
  if (!have_code)
    return std::unexpected(missing_field("code"));
  if (!have_mods)
    return std::unexpected(missing_field("mods"));
  return chord;
}

JsonRead<Binding> binding_from_value(std::size_t type, const JsonValue& rest) {
  auto member = variant_member(type, rest);
  if (!member)
    return std::unexpected(member.error());
  switch (type) {
  case 0: {
    auto action = pencil_action_from_value(**member);
    if (!action)
      return std::unexpected(action.error());
    return Binding{Binding::Builtin{*action}};
  }
  case 1: {
    auto keys = chords_from_value<1>(**member);
    if (!keys)
      return std::unexpected(keys.error());
    return Binding{Binding::Key{std::move(*keys)}};
  }
  default: {
    auto keys = chords_from_value<2>(**member);
    if (!keys)
      return std::unexpected(keys.error());
    return Binding{Binding::Alternate{std::move(*keys)}};
  }
  }
}

JsonRead<Binding> read_binding(JsonReader& reader) {
  using Tagged = std::pair<std::size_t, JsonValue>;
  auto tagged = reader.read_compound<Tagged>(
      "internally tagged enum Binding",
      [](JsonReader& inner) -> JsonRead<Tagged> {
        std::optional<std::size_t> type;
        JsonValue rest;
        rest.kind = JsonValue::Kind::object;
        auto members = inner.for_each_member([&](std::string key) -> JsonRead<void> {
          if (key == "type") {
            if (type)
              return std::unexpected(duplicate_field("type"));
            if (auto colon = inner.object_colon(); !colon)
              return std::unexpected(colon.error());
            auto index = inner.read_variant_identifier(binding_type_names);
            if (!index)
              return std::unexpected(index.error());
            type = *index;
            return {};
          }
          if (auto colon = inner.object_colon(); !colon)
            return std::unexpected(colon.error());
          auto value = inner.read_value();
          if (!value)
            return std::unexpected(value.error());
          rest.members.emplace_back(std::move(key), std::move(*value));
          return {};
        });
        if (!members)
          return std::unexpected(members.error());
        if (!type)
          return std::unexpected(missing_field("type"));
        return Tagged{*type, std::move(rest)};
      },
      [](JsonReader& inner) -> JsonRead<Tagged> {
        bool first = true;
        auto more = inner.next_element(first);
        if (!more)
          return std::unexpected(more.error());
        if (!*more)
          return std::unexpected(missing_field("type"));
        auto type = inner.read_variant_identifier(binding_type_names);
        if (!type)
          return std::unexpected(type.error());
        JsonValue rest;
        rest.kind = JsonValue::Kind::array;
        while (true) {
          more = inner.next_element(first);
          if (!more)
            return std::unexpected(more.error());
          if (!*more)
            break;
          auto value = inner.read_value();
          if (!value)
            return std::unexpected(value.error());
          rest.items.push_back(std::move(*value));
        }
        return Tagged{*type, std::move(rest)};
      });
  if (!tagged)
    return std::unexpected(tagged.error());
  // Read from the buffered value, so a failure here is placed by the record that holds the binding.
  return binding_from_value(tagged->first, tagged->second);
}

} // namespace tessaline::records
