#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/opened_object.hpp"
#include "support/result.hpp"

namespace tessaline::update {

// An update file opened for reading; what it names is fixed for as long as it stays open.
using UpdateFile = platform::OpenedObject;

// The path's own attributes first ("update file is not a regular non-reparse file" for a folder or a link), then an
// open that takes a link as itself; what was opened must still be a regular file ("update file changed during
// open"). Errors of the look-up and the open pass through.
Result<UpdateFile> open_update_file(const std::filesystem::path& path);

struct UpdateFileDigest {
  std::uint64_t length = 0;
  std::string sha256; // 64 lower-case hexadecimal digits
  bool operator==(const UpdateFileDigest&) const = default;
};

// Reads the whole file from its start in 65536-byte chunks ("file exceeds update limit" past 536870912 bytes) and
// leaves it at its start again.
Result<UpdateFileDigest> hash_update_file(UpdateFile& file);

// Opens the file and checks its length ("update file length mismatch") and digest ("update file digest mismatch",
// the digest compared as text). The caller keeps the open file while it uses it.
Result<UpdateFile> verify_update_file(const std::filesystem::path& path, std::uint64_t expected_size,
                                      std::string_view expected_sha256);

} // namespace tessaline::update
