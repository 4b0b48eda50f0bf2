#pragma once

#include <cstdint>
#include <string_view>

#include "support/result.hpp"

namespace tessaline::records {

// The one member of the Pencil-shortcut file read before the file itself: which form of the record follows.
struct Header {
  std::uint8_t version = 0;
  bool operator==(const Header&) const = default;
};

// The whole text of the file: an object whose `version` (0 to 255) is read and whose other keys are skipped, or an
// array holding just the version; nothing but whitespace after it.
Result<Header> read_shortcut_file_header(std::string_view bytes);

} // namespace tessaline::records
