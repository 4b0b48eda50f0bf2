#include "app/updater/update_request.hpp"

#include <algorithm>
#include <string_view>

#include "support/utf8.hpp"

namespace tessaline::updater {
namespace {

bool is_lower_hex(std::string_view text, std::size_t length) {
  return text.size() == length &&
         std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

} // namespace

std::optional<UpdateRequest> parse_update_request(std::span<const std::string> arguments) {
  std::optional<std::string> job_id;
  std::optional<std::string> token;
  bool recover = false;
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    const std::string& argument = arguments[at];
    if (!is_valid_utf8(argument))
      return std::nullopt;
    if (argument == "--recover") {
      if (recover)
        return std::nullopt;
      recover = true;
      continue;
    }
    std::optional<std::string>* target = argument == "--token" ? &token : argument == "--job" ? &job_id : nullptr;
    // An option's value is taken as it stands, even one that looks like another option.
    if (target == nullptr || target->has_value() || at + 1 == arguments.size() || !is_valid_utf8(arguments[at + 1]))
      return std::nullopt;
    *target = arguments[++at];
  }
  if (!job_id || !token || !is_lower_hex(*job_id, 32) || !is_lower_hex(*token, 64))
    return std::nullopt;
  return UpdateRequest{std::move(*job_id), std::move(*token), recover};
}

} // namespace tessaline::updater
