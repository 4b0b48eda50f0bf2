#pragma once

#include <optional>
#include <string_view>

#include "app/settings/status_snapshot.hpp"
#include "support/result.hpp"

namespace tessaline::settings {

// One whole status.json: a single object (keys matched exactly, unknown ones skipped with their well-formed values,
// a repeated key refused, the two spellings of one field counting as one key), then nothing but JSON whitespace.
// Any fault anywhere fails the whole read; the message names the record it was in ("struct SettingsStatusSnapshot",
// "struct SettingsDeviceSnapshot", …).
Result<SettingsStatusSnapshot> parse_status_snapshot(std::string_view bytes);

// Reads the receiver's status.json from the data directory, whole, every time. Nothing (not an error) without a home
// folder or without the file.
Result<std::optional<SettingsStatusSnapshot>> read_status_file();

} // namespace tessaline::settings
