#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/result.hpp"

namespace tessaline::update {

// The program's arguments after its name.
std::vector<std::string> collect_startup_arguments(std::span<const std::string> argv);

// An argument meant for the update hand-over: more than 8 characters, beginning with "--update-".
bool is_update_argument(std::string_view argument);

// A start of the receiver by the updater at the end of a job: "--update-job ID --update-token TOKEN".
struct SuccessorStart {
  std::string job_id;
  std::string token;
  bool operator==(const SuccessorStart&) const = default;
};
// Any other start; the pending update marker decides whether it may go on.
struct OrdinaryStart {
  bool operator==(const OrdinaryStart&) const = default;
};
using StartupRequest = std::variant<OrdinaryStart, SuccessorStart>;

// "invalid successor arguments" when the first argument is "--update-job" but the rest is not exactly the job ID,
// "--update-token" and the token (or successors are not allowed at all); "invalid updater startup arguments" for
// any other update argument.
Result<StartupRequest> read_startup_request(std::span<const std::string> arguments, bool successor_allowed);

} // namespace tessaline::update
