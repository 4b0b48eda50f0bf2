/*
 * Renders a frame error as text in two forms, a readable message and a structural dump for
 * debugging. Both visit the same variant with one lambda per alternative, so a new alternative
 * needs a branch in each or the code does not compile.
 */
#include "transport/protocol/frame_error.hpp"

#include <fmt/format.h>

namespace tessaline::protocol {

namespace {
// Merges several lambdas into one object that inherits each call operator, so overload resolution
// picks the branch for the alternative held.
template <typename... Visitors> struct Overloaded : Visitors... { using Visitors::operator()...; };
// Lets the lambdas' types be deduced from the braces, as they cannot be spelled out.
template <typename... Visitors> Overloaded(Visitors...) -> Overloaded<Visitors...>;
} // namespace

std::string FrameError::message() const {
  return std::visit(
      Overloaded{
          [](const Truncated& e) {
            return fmt::format("frame truncated: expected at least {} bytes, got {}", e.expected, e.got);
          },
          [](const BadMagic&) { return std::string("bad magic"); },
          [](const UnknownTag& e) { return fmt::format("unknown tag {:#x} in field '{}'", e.tag, e.field); },
          [](const InvalidNumeric& e) { return fmt::format("invalid numeric value in field '{}'", e.field); },
          [](const Json& e) { return fmt::format("json decode: {}", e.error); },
      },
      variant);
}

// Doubled braces print as single ones, and {:?} quotes and escapes the JSON error text. The tag is
// decimal here but hexadecimal in message(): 31 against 0x1f.
std::string FrameError::debug_string() const {
  return std::visit(
      Overloaded{
          [](const Truncated& e) { return fmt::format("Truncated {{ expected: {}, got: {} }}", e.expected, e.got); },
          [](const BadMagic&) { return std::string("BadMagic"); },
          [](const UnknownTag& e) { return fmt::format("UnknownTag {{ field: \"{}\", tag: {} }}", e.field, e.tag); },
          [](const InvalidNumeric& e) { return fmt::format("InvalidNumeric {{ field: \"{}\" }}", e.field); },
          [](const Json& e) { return fmt::format("Json({:?})", e.error); },
      },
      variant);
}

} // namespace tessaline::protocol
