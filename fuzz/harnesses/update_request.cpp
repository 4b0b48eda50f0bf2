// The updater's command line: arguments are the input split at NUL bytes. A request that parses has the exact form
// of its values, and the arguments rebuilt from it, in the usual order, parse to the same request.
#include <algorithm>
#include <string>
#include <vector>

#include "app/updater/update_request.hpp"
#include "fuzz/support/fuzz_input.hpp"

namespace {

bool lower_hex_of(const std::string& text, std::size_t length) {
  return text.size() == length &&
         std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaline;
  const auto text = fuzz::text_of(fuzz::Bytes(data, size));
  std::vector<std::string> arguments;
  std::size_t start = 0;
  for (std::size_t at = 0; at <= text.size(); ++at) {
    if (at == text.size() || text[at] == '\0') {
      arguments.emplace_back(text.substr(start, at - start));
      start = at + 1;
    }
  }
  const auto request = updater::parse_update_request(arguments);
  if (!request)
    return 0;
  fuzz::require(lower_hex_of(request->job_id, 32) && lower_hex_of(request->token, 64), "values have their form");
  fuzz::require(arguments.size() == (request->recover ? 5U : 4U), "nothing left over");
  std::vector<std::string> rebuilt{"--job", request->job_id, "--token", request->token};
  if (request->recover)
    rebuilt.emplace_back("--recover");
  fuzz::require(updater::parse_update_request(rebuilt) == request, "rebuilt arguments parse the same");
  return 0;
}
