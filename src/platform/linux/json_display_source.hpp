#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "platform/desktop_types.hpp"
#include "platform/display_source.hpp"

namespace tessaline::platform::linux_desktop {

// The display records file (docs/displays.md) with its last parse kept: read() looks at the file and parses it
// again only when it changed, so rewriting the file is a display change seen by the next read. Without a file, one
// primary 1920x1080 monitor at 96 dpi. Safe to use from several threads.
class DisplayRecordsFile {
public:
  explicit DisplayRecordsFile(std::optional<std::filesystem::path> file);
  DisplayRecordsFile(const DisplayRecordsFile&) = delete;
  DisplayRecordsFile& operator=(const DisplayRecordsFile&) = delete;
  ~DisplayRecordsFile();

  // The records as the file holds them now.
  Result<RawDisplaySnapshot> read();
  // The virtual screen of the monitors in the last records read; the file is read again first only when a watch
  // on it saw a change, so while nothing touches the file this makes no system call. It may lag a change by the
  // moment the watch takes to wake; a read() brings it up to date at once. Nothing when the file cannot be read or
  // no monitor has a size.
  std::optional<DesktopRect> virtual_screen();
  // Goes up with every parse.
  std::uint64_t parses() const;

private:
  struct State;
  std::unique_ptr<State> state_;
};

// The one DisplayRecordsFile of this process for that file (or for none), so what one part of the receiver reads
// of the displays is what every other part sees.
std::shared_ptr<DisplayRecordsFile> shared_display_records(const std::optional<std::filesystem::path>& file);

// The file TESSALINE_DISPLAYS names; an empty value counts as unset.
std::optional<std::filesystem::path> display_records_from_environment();

// The virtual screen of the monitors such a file lists, as DisplayRecordsFile::virtual_screen of the process's
// shared one gives it (it is asked for several times a sample).
std::function<std::optional<DesktopRect>()> virtual_screen_from(std::optional<std::filesystem::path> file);

// A display source reading such a file through the process's shared DisplayRecordsFile.
std::unique_ptr<DisplaySource> make_json_display_source(std::optional<std::filesystem::path> file);

} // namespace tessaline::platform::linux_desktop
