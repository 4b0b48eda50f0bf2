#include "app/config/observation_text.hpp"
#include "app/config/toml_document.hpp"

#include <cstdint>
#include <sstream>

#include <fmt/format.h>
#include <toml++/toml.h>

namespace tessaline::config {
namespace {

// How the reader names a value it did not expect, for "invalid type: …, expected …".
std::string unexpected_kind(const toml::node& node) {
  switch (node.type()) {
  case toml::node_type::string:
    return fmt::format("string \"{}\"", node.as_string()->get());
  case toml::node_type::integer:
    return fmt::format("integer `{}`", node.as_integer()->get());
  case toml::node_type::floating_point: {
    std::ostringstream text;
    text << *node.as_floating_point();
    return fmt::format("floating point `{}`", text.str());
  }
  case toml::node_type::boolean:
    return fmt::format("boolean `{}`", node.as_boolean()->get());
  case toml::node_type::array:
    return "sequence";
  default:
    return "map";
  }
}

} // namespace

std::string write_observations_text(const DisplayObservations& observations) {
  std::string out;
  for (const auto& [source, names] : observations) {
    out += toml_basic_string(source);
    out += " = [";
    if (!names.empty())
      out += "\n";
    for (const auto& name : names) {
      out += "    ";
      out += toml_basic_string(name);
      out += ",\n";
    }
    out += "]\n";
  }
  return out;
}

Result<DisplayObservations> read_observations_text(std::string_view text) {
  toml::table root;
  try {
    root = toml::parse(text);
  } catch (const toml::parse_error& error) {
    const auto& where = error.source().begin;
    return fail("TOML parse error at line {}, column {}: {}", where.line, where.column, error.description());
  }
  DisplayObservations observations;
  for (const auto& [key, value] : root) {
    const auto* names = value.as_array();
    if (names == nullptr)
      return fail("invalid type: {}, expected a sequence", unexpected_kind(value));
    auto& set = observations[std::string(key.str())];
    for (const auto& name : *names) {
      const auto* text_value = name.as_string();
      if (text_value == nullptr)
        return fail("invalid type: {}, expected a string", unexpected_kind(name));
      set.insert(text_value->get());
    }
  }
  return observations;
}

} // namespace tessaline::config
