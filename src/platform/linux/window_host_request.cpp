/*
 * Turns one line of text into a HostRequest without acting on it. The line is split at spaces,
 * then the number of words and the first word choose the form: a bare word from a table, a theme,
 * a dpi or a pair of numbers. Bad input also comes back as a HostRequest, of kind refused with a
 * reason.
 */
#include "platform/linux/window_host_request.hpp"

#include <array>
#include <charconv>
#include <optional>
#include <utility>
#include <vector>

namespace tessaline::platform::linux_os {
namespace {

using Kind = HostRequest::Kind;

// The whole text has to be the number: from_chars stops at the "p" of "12px", so end falls short
// and nothing is returned. A leading '+', empty text and values beyond 32 bits are refused too.
std::optional<std::int32_t> number(std::string_view text) {
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

// The parts are views into the caller's text and must not outlive it. Runs of spaces give no empty
// words, so "move  3 4" has three; tabs do not separate.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> parts;
  while (!line.empty()) {
    const auto start = line.find_first_not_of(' ');
    if (start == std::string_view::npos)
      break;
    line.remove_prefix(start);
    const auto end = line.find(' ');
    parts.push_back(line.substr(0, end));
    line.remove_prefix(end == std::string_view::npos ? line.size() : end);
  }
  return parts;
}

HostRequest refused(std::string error) { return HostRequest{Kind::refused, false, 0, 0, std::move(error)}; }

constexpr std::array<std::pair<std::string_view, Kind>, 9> bare_requests{{{"dump", Kind::dump},
                                                                          {"activate", Kind::activate},
                                                                          {"deactivate", Kind::deactivate},
                                                                          {"minimize", Kind::minimize},
                                                                          {"maximize", Kind::maximize},
                                                                          {"restore", Kind::restore},
                                                                          {"foreground", Kind::foreground},
                                                                          {"display-change", Kind::display_change},
                                                                          {"close", Kind::close}}};

} // namespace

HostRequest read_host_request(std::string_view line) {
  const auto parts = words(line);
  // The count is checked first, so "close now" is not taken for "close" and ends as an unknown
  // request.
  if (parts.size() == 1)
    for (const auto& [name, kind] : bare_requests)
      if (parts[0] == name)
        return HostRequest{kind, false, 0, 0, {}};
  if (parts.size() == 2 && parts[0] == "theme" && (parts[1] == "dark" || parts[1] == "light"))
    return HostRequest{Kind::theme, parts[1] == "dark", 0, 0, {}};
  if (parts.size() == 2 && parts[0] == "dpi") {
    const auto dpi = number(parts[1]);
    // 1 and 65535 pass; 0 and 65536 are refused just like text that is no number.
    if (!dpi || *dpi < 1 || *dpi > 0xFFFF)
      return refused("no dpi");
    return HostRequest{Kind::dpi, false, *dpi, 0, {}};
  }
  if (parts.size() == 3 && (parts[0] == "resize" || parts[0] == "move")) {
    const auto first = number(parts[1]);
    const auto second = number(parts[2]);
    // Sizes are 16-bit in the messages that carry them; positions too.
    if (!first || !second || *first < -32768 || *first > 32767 || *second < -32768 || *second > 32767)
      return refused("no numbers");
    // Only a position may be negative: "move -5 10" is accepted, "resize -5 10" is not. A size of
    // 0 passes.
    if (parts[0] == "resize" && (*first < 0 || *second < 0))
      return refused("no numbers");
    return HostRequest{parts[0] == "resize" ? Kind::resize : Kind::move, false, *first, *second, {}};
  }
  return refused("unknown request");
}

} // namespace tessaline::platform::linux_os
