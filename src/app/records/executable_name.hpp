#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessaline::records {

struct ExecutableName {
  std::string stem;      // "NOTEPAD"
  std::string file_name; // "NOTEPAD.EXE"
  bool operator==(const ExecutableName&) const = default;
};

// The final component of `path` when its extension is "exe" in any ASCII case; letter case kept. How the receiver
// names the application in front and the settings window names a picked program file.
std::optional<ExecutableName> executable_file_name(std::string_view path);

} // namespace tessaline::records
