#pragma once

#include <string>
#include <string_view>

#include "app/config/config.hpp"
#include "support/result.hpp"

namespace tessaline::config {

// The whole config.toml document for a (normalised) record, in the writer's fixed layout. Fails
// only for an unsigned value above the largest TOML integer, or a text that is not valid UTF-8.
Result<std::string> write_config_text(const Config& config);

// Reads a whole config.toml document. Missing keys keep their defaults, unknown keys are skipped,
// and the first bad value rejects the whole document; the record is not yet normalised.
// Errors name the place: "TOML parse error at line L, column C: <message>".
Result<Config> read_config_text(std::string_view text);

} // namespace tessaline::config
