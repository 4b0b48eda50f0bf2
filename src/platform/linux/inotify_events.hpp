#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tessaline::platform::linux_desktop {

// A non-blocking notice queue on a file's folder for every notice that can give the folder's entry of that name
// other contents, or take the folder away; fd -1 where it cannot be set up (no such folder, the file a symbolic
// link, whose target changes without a notice on the link's folder, or the kernel's limit reached).
struct InotifyFileWatch {
  int fd = -1;
  std::string name; // the file's name in its folder
};
InotifyFileWatch open_inotify_file_watch(const std::filesystem::path& file);

// What one read of a notice queue says about the file of that name.
struct InotifyScan {
  bool touched = false; // a notice named it
  bool lost = false;    // the queue no longer covers it: notices were lost, or the folder went away or moved
};
InotifyScan scan_inotify_events(const char* bytes, std::size_t size, std::string_view name);

} // namespace tessaline::platform::linux_desktop
