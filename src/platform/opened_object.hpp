#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "platform/path_inspection.hpp"
#include "support/result.hpp"

namespace tessaline::platform {

// A file or folder opened for reading without following a link at its last component: a link is opened as itself,
// so what the handle names can be checked and then used without a second look-up by name.
class OpenedObject {
public:
  // Errors of the open (a missing path included) carry the system's message.
  static Result<OpenedObject> open_no_follow(const std::filesystem::path& path);

  OpenedObject(OpenedObject&& other) noexcept;
  OpenedObject& operator=(OpenedObject&& other) noexcept;
  ~OpenedObject();

  ObjectKind kind() const { return kind_; }
  // The length of the open file as it is now.
  Result<std::uint64_t> size() const;
  // Up to `buffer.size()` bytes from the current position; 0 at the end. Only regular files can be read.
  Result<std::size_t> read(std::span<std::uint8_t> buffer);
  Result<void> seek_to_start();
  // Moves the position to `offset` bytes from the start.
  Result<void> seek_to(std::uint64_t offset);
  // The descriptor, for the checks of this folder's platform code.
  int native_handle() const { return fd_; }

private:
  OpenedObject(int fd, ObjectKind kind) : fd_(fd), kind_(kind) {}
  int fd_ = -1;
  ObjectKind kind_ = ObjectKind::other;
};

} // namespace tessaline::platform
