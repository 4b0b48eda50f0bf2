#include "app/config/text_forms.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

namespace tessaline::config {
namespace {

constexpr std::size_t max_plain_length = 100;

template <typename Float> std::string shortest_fixed(Float value) {
  if (std::isnan(value))
    return "nan";
  if (std::isinf(value))
    return value < 0 ? "-inf" : "inf";
  // Large enough for any double in fixed notation (about 310 integer digits or 770 fraction digits).
  char buffer[1100];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text = error == std::errc{} ? std::string(buffer, end) : fmt::format("{}", value);
  if (text.find('.') == std::string::npos)
    text += ".0";
  // Far from 1 the plain form runs to hundreds of digits, which TOML readers (ours included) may
  // refuse; such a value is written in the shortest exponent form, which reads back the same.
  if (text.size() > max_plain_length) {
    end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
    text.assign(buffer, end);
  }
  return text;
}

} // namespace

std::string float_text(double value) { return shortest_fixed(value); }
std::string float_text(float value) { return shortest_fixed(value); }

} // namespace tessaline::config
