#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tessaline::platform {

// A named stream beside a file's content ("file:stream" on Windows) that goes with the file when it is renamed or
// deleted. On Linux the extended attribute "user." + the stream's name; a file system without user attributes gives
// the system error.

// Creates the stream with these bytes and flushes the file to disk; the stream must not exist yet and a link is never
// followed. Failures carry the system's message.
Result<void> create_file_stream(const std::filesystem::path& file, std::string_view stream, std::string_view bytes);

// The stream's bytes; a missing stream gives the system error.
Result<std::string> read_file_stream(const std::filesystem::path& file, std::string_view stream);

} // namespace tessaline::platform
