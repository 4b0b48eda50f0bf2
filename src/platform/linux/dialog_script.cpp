#include "platform/linux/dialog_script.hpp"

#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

namespace tessaline::platform::linux_os {

std::optional<std::string> scripted_dialog_answer(std::string_view dialog) {
  const char* script = std::getenv("TESSALINE_DIALOG_SCRIPT");
  if (script == nullptr || *script == '\0')
    return std::nullopt;
  std::ifstream in(script);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.empty() || line.front() == '#')
      continue;
    const auto space = line.find(' ');
    if (space == std::string::npos || std::string_view(line).substr(0, space) != dialog)
      continue;
    const auto answer = line.find_first_not_of(' ', space);
    return answer == std::string::npos ? std::string() : line.substr(answer);
  }
  return std::nullopt;
}

void print_dialog(std::string_view dialog, std::string_view text, std::string_view answer) {
  fmt::print(stderr, "[dialog] {}: {} -> {}\n", dialog, text, answer);
  std::fflush(stderr);
}

} // namespace tessaline::platform::linux_os
