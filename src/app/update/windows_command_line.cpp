#include "app/update/windows_command_line.hpp"

#include "support/utf8.hpp"

namespace tessaline::update {

std::size_t utf16_length(std::string_view utf8) {
  std::size_t units = 0;
  for (std::size_t at = 0; at < utf8.size();) {
    const Utf8Step step = utf8_step(utf8, at);
    // A four-byte sequence is a surrogate pair; anything ill-formed counts as one replacement character per byte.
    const std::size_t length = step.valid != 0 ? step.valid : 1;
    units += step.valid == 4 ? 2 : 1;
    at += length;
  }
  return units;
}

std::string quote_windows_argument(std::string_view argument) {
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"')
      quoted.append(2 * backslashes + 1, '\\');
    else
      quoted.append(backslashes, '\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(2 * backslashes, '\\');
  quoted.push_back('"');
  return quoted;
}

Result<std::string> join_windows_arguments(std::span<const std::string> arguments) {
  std::string joined;
  for (const std::string& argument : arguments) {
    if (argument.find('\0') != std::string::npos)
      return fail("NUL in launch argument");
    if (&argument != &arguments.front())
      joined.push_back(' ');
    joined += quote_windows_argument(argument);
  }
  return joined;
}

Result<LaunchPath> make_launch_path(const std::filesystem::path& resolved) {
  std::string text = resolved.string();
  if (text.find('\0') != std::string::npos)
    return fail("NUL in launch path");
  if (text.starts_with("\\\\?\\"))
    text.erase(0, 4);
  const std::size_t units = utf16_length(text);
  if (units > windows_command_limit)
    return fail("launch path exceeds Windows limit");
  return LaunchPath{std::move(text), units};
}

} // namespace tessaline::update
