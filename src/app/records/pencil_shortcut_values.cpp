#include "app/records/pencil_shortcut_values.hpp"

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/records/binding_reader.hpp"

namespace tessaline::records {
namespace {

// One member per key, the last one given wins, in key order: what a parsed JSON map keeps.
std::map<std::string, const JsonValue*> as_map(const JsonValue& object) {
  std::map<std::string, const JsonValue*> members;
  for (const auto& [key, member] : object.members)
    members[key] = &member;
  return members;
}

template <typename R> struct ValueField {
  std::string_view name;
  bool required = true;
  std::function<JsonRead<void>(const JsonValue&, R&)> read;
};

template <typename R>
JsonRead<R> record_from_value(const JsonValue& value, std::string_view name, std::string_view array_name,
                              const std::vector<ValueField<R>>& fields) {
  R record{};
  if (value.kind == JsonValue::Kind::array) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i >= value.items.size())
        return std::unexpected(invalid_length(i, array_name));
      if (auto read = fields[i].read(value.items[i], record); !read)
        return std::unexpected(read.error());
    }
    if (value.items.size() > fields.size()) {
      return std::unexpected(invalid_length(value.items.size(), "fewer elements in array"));
    }
    return record;
  }
  if (value.kind != JsonValue::Kind::object)
    return std::unexpected(invalid_type(value.describe(), name));
  std::vector<bool> seen(fields.size(), false);
  for (const auto& [key, member] : as_map(value)) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].name != key)
        continue;
      seen[i] = true;
      if (auto read = fields[i].read(*member, record); !read)
        return std::unexpected(read.error());
    }
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!seen[i] && fields[i].required)
      return std::unexpected(missing_field(fields[i].name));
  }
  return record;
}

template <typename R, typename V, typename Read> ValueField<R> field(std::string_view name, V R::*member, Read read) {
  return {name, true, [member, read](const JsonValue& value, R& record) -> JsonRead<void> {
            auto result = read(value);
            if (!result)
              return std::unexpected(result.error());
            record.*member = std::move(*result);
            return {};
          }};
}

template <typename R, typename V, typename Read>
ValueField<R> optional_field(std::string_view name, std::optional<V> R::*member, Read read) {
  return {name, false, [member, read](const JsonValue& value, R& record) -> JsonRead<void> {
            if (value.kind == JsonValue::Kind::null) {
              record.*member = std::nullopt;
              return {};
            }
            auto result = read(value);
            if (!result)
              return std::unexpected(result.error());
            record.*member = std::move(*result);
            return {};
          }};
}

JsonRead<std::string> text(const JsonValue& value) {
  if (value.kind != JsonValue::Kind::string)
    return std::unexpected(invalid_type(value.describe(), "a string"));
  return value.string;
}

JsonRead<bool> flag(const JsonValue& value) {
  if (value.kind != JsonValue::Kind::boolean)
    return std::unexpected(invalid_type(value.describe(), "a boolean"));
  return value.boolean;
}

JsonRead<std::uint8_t> version(const JsonValue& value) {
  if (value.kind != JsonValue::Kind::number)
    return std::unexpected(invalid_type(value.describe(), "u8"));
  auto number = unsigned_from_number(value.number, 0xFF, "u8");
  if (!number)
    return std::unexpected(number.error());
  return static_cast<std::uint8_t>(*number);
}

template <typename Read> auto list(Read read) {
  return [read](const JsonValue& value) -> JsonRead<std::vector<typename decltype(read(value))::value_type>> {
    using Items = std::vector<typename decltype(read(value))::value_type>;
    if (value.kind != JsonValue::Kind::array)
      return std::unexpected(invalid_type(value.describe(), "a sequence"));
    Items items;
    for (const auto& item : value.items) {
      auto read_item = read(item);
      if (!read_item)
        return std::unexpected(read_item.error());
      items.push_back(std::move(*read_item));
    }
    return items;
  };
}

// A parsed value gives enumerations as a name or as a map with the name as its single key.
JsonRead<ScenarioKind> scenario_kind(const JsonValue& value) {
  const JsonValue* name = &value;
  if (value.kind == JsonValue::Kind::object) {
    if (value.members.size() != 1)
      return std::unexpected(invalid_value("map", "map with a single key"));
    JsonValue key;
    key.kind = JsonValue::Kind::string;
    key.string = value.members[0].first;
    for (std::size_t i = 0; i < scenario_kind_names.size(); ++i) {
      if (scenario_kind_names[i] == key.string) {
        const JsonValue& unit = value.members[0].second;
        if (unit.kind != JsonValue::Kind::null)
          return std::unexpected(invalid_type(unit.describe(), "unit"));
        return static_cast<ScenarioKind>(i);
      }
    }
    return std::unexpected(unknown_variant(key.string, scenario_kind_names));
  }
  if (name->kind != JsonValue::Kind::string)
    return std::unexpected(invalid_type(value.describe(), "string or map"));
  for (std::size_t i = 0; i < scenario_kind_names.size(); ++i) {
    if (scenario_kind_names[i] == name->string)
      return static_cast<ScenarioKind>(i);
  }
  return std::unexpected(unknown_variant(name->string, scenario_kind_names));
}

} // namespace

JsonRead<Binding> binding_from_parsed_value(const JsonValue& value) {
  static constexpr std::string_view type_names[] = {"builtin", "key", "alternate"};
  const auto find_type = [](const JsonValue& tag) -> JsonRead<std::size_t> {
    if (tag.kind != JsonValue::Kind::string)
      return std::unexpected(invalid_type(tag.describe(), "variant identifier"));
    for (std::size_t i = 0; i < std::size(type_names); ++i) {
      if (type_names[i] == tag.string)
        return i;
    }
    return std::unexpected(unknown_variant(tag.string, type_names));
  };
  JsonValue rest;
  std::size_t type = 0;
  if (value.kind == JsonValue::Kind::object) {
    const JsonValue* tag = nullptr;
    rest.kind = JsonValue::Kind::object;
    for (const auto& [key, member] : as_map(value)) {
      if (key == "type") {
        tag = member;
      } else {
        rest.members.emplace_back(key, *member);
      }
    }
    if (tag == nullptr)
      return std::unexpected(missing_field("type"));
    auto index = find_type(*tag);
    if (!index)
      return std::unexpected(index.error());
    type = *index;
  } else if (value.kind == JsonValue::Kind::array) {
    if (value.items.empty())
      return std::unexpected(missing_field("type"));
    auto index = find_type(value.items[0]);
    if (!index)
      return std::unexpected(index.error());
    type = *index;
    rest.kind = JsonValue::Kind::array;
    rest.items.assign(value.items.begin() + 1, value.items.end());
  } else {
    return std::unexpected(invalid_type(value.describe(), "internally tagged enum Binding"));
  }
  return binding_from_value(type, rest);
}

JsonRead<Scenario> scenario_from_value(const JsonValue& value) {
  static const std::vector<ValueField<Scenario>> fields = {
      field("id", &Scenario::id, text),
      field("name", &Scenario::name, text),
      field("kind", &Scenario::kind, scenario_kind),
      field("enabled", &Scenario::enabled, flag),
      field("macBundle", &Scenario::mac_bundle, list(text)),
      field("winExe", &Scenario::win_exe, list(text)),
      optional_field("keyword", &Scenario::keyword, text),
      optional_field("squeeze", &Scenario::squeeze, binding_from_parsed_value),
      optional_field("doubleTap", &Scenario::double_tap, binding_from_parsed_value),
  };
  return record_from_value(value, "struct Scenario", "struct Scenario with 9 elements", fields);
}

JsonRead<Shortcuts> deserialize_shortcuts(const JsonValue& value) {
  static const std::vector<ValueField<Shortcuts>> fields = {
      field("version", &Shortcuts::version, version),
      field("squeeze", &Shortcuts::squeeze, binding_from_parsed_value),
      field("doubleTap", &Shortcuts::double_tap, binding_from_parsed_value),
      field("scenarios", &Shortcuts::scenarios, list(scenario_from_value)),
  };
  return record_from_value(value, "struct Shortcuts", "struct Shortcuts with 4 elements", fields);
}

} // namespace tessaline::records
