#pragma once

#include <cstddef>
#include <span>

#include "platform/file_replace.hpp"
#include "support/result.hpp"

namespace tessaline::update {

// Writes every byte, however few each call takes; the first failing write ends it with the system's message.
Result<void> write_all_bytes(platform::WritableFile& file, std::span<const std::byte> bytes);

} // namespace tessaline::update
