#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/strict_json_reader.hpp"

namespace tessaline {

// A JSON value held whole, for readers that must see all of a value before they know what it is
// (a record tagged by one of its members). Members keep their order and their repetitions.
class JsonValue {
public:
  enum class Kind { null, boolean, number, string, array, object };

  Kind kind = Kind::null;
  bool boolean = false;
  JsonNumber number;
  std::string string;
  std::vector<JsonValue> items;
  std::vector<std::pair<std::string, JsonValue>> members;

  static JsonValue make_null() { return JsonValue{}; }

  // What stood in the input, for "invalid type: …": "null", "boolean `true`", "integer `1`",
  // "floating point `1.5`", "string \"x\"", "sequence", "map".
  std::string describe() const;
};

} // namespace tessaline
