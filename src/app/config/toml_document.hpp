#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "support/result.hpp"

namespace tessaline::config {

// A TOML tree that keeps the order in which keys were added, which is the order they are printed in.
struct TomlValue;

struct TomlTable {
  std::vector<std::pair<std::string, TomlValue>> entries;

  void add(std::string key, TomlValue value);
};

struct TomlArray {
  std::vector<TomlValue> items;
};

struct TomlValue {
  std::variant<bool, std::int64_t, double, std::string, TomlArray, TomlTable> value;
};

// Prints the writer's pretty layout: in each table the plain keys first, one "key = value" line
// each, then its sub-tables as sections headed by their dotted path, depth first, each header after
// one empty line; a table holding only sub-tables gets no header of its own. Arrays of two or more
// elements take one line per element. Fails only for text that is not valid UTF-8, which would make
// the whole file unreadable.
Result<std::string> print_toml_document(const TomlTable& root);

} // namespace tessaline::config
