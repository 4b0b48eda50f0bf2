#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "support/result.hpp"

namespace tessaline::protocol {

// The error of every record decoder of the iPad link. Texts are what the transports log.
struct FrameError {
  struct Truncated {
    std::size_t expected;
    std::size_t got;
    bool operator==(const Truncated&) const = default;
  };
  struct BadMagic {
    bool operator==(const BadMagic&) const = default;
  };
  struct UnknownTag {
    std::string_view field; // a field name fixed in code
    std::uint8_t tag;
    bool operator==(const UnknownTag&) const = default;
  };
  struct InvalidNumeric {
    std::string_view field;
    bool operator==(const InvalidNumeric&) const = default;
  };
  struct Json {
    std::string error; // the JSON reader's own text
    bool operator==(const Json&) const = default;
  };

  std::variant<Truncated, BadMagic, UnknownTag, InvalidNumeric, Json> variant;

  bool operator==(const FrameError&) const = default;

  // "frame truncated: expected at least 16 bytes, got 3", "unknown tag 0xc in field 'EventType'", ...
  std::string message() const;
  // Variant and fields: "Truncated { expected: 16, got: 3 }".
  std::string debug_string() const;
  Error to_error() const { return Error{message()}; }
};

template <typename T> using FrameResult = std::expected<T, FrameError>;

inline std::unexpected<FrameError> frame_error(auto variant) { return std::unexpected(FrameError{variant}); }

} // namespace tessaline::protocol
