#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tessaline::config {

// Lower-cased display source identifier to the display names seen on it, both in ascending byte order.
using DisplayObservations = std::map<std::string, std::set<std::string>>;

// The TOML document held in the observation section: one key per source, an array of names as its value.
std::string write_observations_text(const DisplayObservations& observations);
// The root must be a table and every value an array of strings; a repeated name collapses into one.
Result<DisplayObservations> read_observations_text(std::string_view text);

// Folds A to Z to a to z and leaves every other character alone.
std::string ascii_lower(std::string_view text);

} // namespace tessaline::config
