#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "platform/desktop_types.hpp"
#include "platform/display_source.hpp"

namespace tessaline::platform::linux_desktop {

// The display records file (docs/displays.md) with its last parse kept: every call of current() looks at the file
// and parses it again only when it changed, so rewriting the file is a display change seen by the next call.
// Without a file, one primary 1920x1080 monitor at 96 dpi.
class DisplayRecordsFile {
public:
  explicit DisplayRecordsFile(std::optional<std::filesystem::path> file);
  DisplayRecordsFile(const DisplayRecordsFile&) = delete;
  DisplayRecordsFile& operator=(const DisplayRecordsFile&) = delete;
  ~DisplayRecordsFile();

  // The records as the file holds them now; the reference stays valid until the next call.
  const Result<RawDisplaySnapshot>& current();
  // Goes up with every parse, so a caller can keep what it worked out from the last one.
  std::uint64_t parses() const;

private:
  struct State;
  std::unique_ptr<State> state_;
};

// The file TESSALINE_DISPLAYS names; an empty value counts as unset.
std::optional<std::filesystem::path> display_records_from_environment();

// The virtual screen of the monitors such a file lists, worked out again only when the file was parsed again
// (it is asked for several times a sample); nothing when the file cannot be read or no monitor has a size.
std::function<std::optional<DesktopRect>()> virtual_screen_from(std::optional<std::filesystem::path> file);

// A display source reading such a file.
std::unique_ptr<DisplaySource> make_json_display_source(std::optional<std::filesystem::path> file);

} // namespace tessaline::platform::linux_desktop
