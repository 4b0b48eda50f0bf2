#pragma once

#include <optional>
#include <span>
#include <string>

namespace tessaline::updater {

// What the updater was started to do: a job by its id and token, either started or continued after an interruption.
struct UpdateRequest {
  std::string job_id; // 32 lower-case hexadecimal digits
  std::string token;  // 64 lower-case hexadecimal digits
  bool recover = false;
  bool operator==(const UpdateRequest&) const = default;
};

// The request of a command line (the program path left out), or nothing when the line is not exactly
// "--job <id> --token <token> [--recover]" in some order, each option once, compared case and all.
std::optional<UpdateRequest> parse_update_request(std::span<const std::string> arguments);

} // namespace tessaline::updater
