/*
 * Maps command-line options to the pane the settings window starts on, and pane indexes to the
 * codes used in records. Both are plain table lookups with a default for input that matches
 * nothing.
 */
#include <algorithm>
#include <array>

#include "app/bin/settings/settings_main.hpp"

namespace tessaline::settings_app {
namespace {

struct StartOption {
  std::string_view argument;
  StartRequest request;
};

// Sought in this order over the whole command line: the first that occurs wins, wherever it stands.
constexpr std::array<StartOption, 7> start_options{{
    {"--check-updates", {pane_general, records::pane_code_check_updates, true}},
    {"--about", {pane_general, records::pane_code_general, false}},
    {"--general", {pane_general, records::pane_code_general, false}},
    {"--touch", {pane_touch, records::pane_code_touch, false}},
    {"--finger", {pane_touch, records::pane_code_touch, false}},
    {"--pencil", {pane_pencil, records::pane_code_pencil, false}},
    {"--mapping", {pane_pencil, records::pane_code_pencil, false}},
}};

} // namespace

// Table order beats argument order: "--pencil --about" gives the request of --about. An argument
// must match as a whole, and without a match the default request is returned.
StartRequest read_start_request(std::span<const std::string> arguments) {
  for (const auto& option : start_options)
    if (std::ranges::find(arguments, option.argument) != arguments.end())
      return option.request;
  return {};
}

std::uint64_t pane_code_of_index(int pane_index) {
  static constexpr std::array<std::uint64_t, 4> codes{records::pane_code_connection, records::pane_code_pencil,
                                                      records::pane_code_touch, records::pane_code_general};
  // The range is checked before the cast, since -1 would become a huge index. Both -1 and 4 give
  // 0.
  return pane_index >= 0 && pane_index < 4 ? codes[static_cast<std::size_t>(pane_index)] : 0;
}

} // namespace tessaline::settings_app
