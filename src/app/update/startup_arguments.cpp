/*
 * Splits program starts into updater hand-overs and ordinary ones, refusing any malformed mix.
 */
#include "app/update/startup_arguments.hpp"

#include <algorithm>

namespace tessaline::update {

std::vector<std::string> collect_startup_arguments(std::span<const std::string> argv) {
  // Without this, begin() + 1 would step past the end of an empty span.
  if (argv.empty())
    return {};
  return {argv.begin() + 1, argv.end()};
}

bool is_update_argument(std::string_view argument) { return argument.size() > 8 && argument.starts_with("--update-"); }

Result<StartupRequest> read_startup_request(std::span<const std::string> arguments, bool successor_allowed) {
  if (!arguments.empty() && arguments[0] == "--update-job") {
    if (!successor_allowed || arguments.size() != 4 || arguments[2] != "--update-token")
      return fail("invalid successor arguments");
    return SuccessorStart{arguments[1], arguments[3]};
  }
  // Also catches "--update-job" in a later position: {"x", "--update-job"} fails here instead of
  // passing as an ordinary start.
  if (std::ranges::any_of(arguments, is_update_argument))
    return fail("invalid updater startup arguments");
  return OrdinaryStart{};
}

} // namespace tessaline::update
