#pragma once

#include <string>
#include <string_view>

#include "support/strict_json_reader.hpp"

namespace tessaline::records {

// The update offered in the published update state "Available".
struct UpdateInfo {
  std::string version;
  std::string download_url;
  bool operator==(const UpdateInfo&) const = default;
};

// Unknown keys are skipped; `version` is checked before `download_url` when both are missing.
JsonRead<UpdateInfo> read_update_info(JsonReader& reader);

} // namespace tessaline::records
