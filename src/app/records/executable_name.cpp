#include "app/records/executable_name.hpp"

#include <algorithm>

namespace tessaline::records {
namespace {

bool is_exe_extension(std::string_view extension) {
  if (extension.size() != 3)
    return false;
  return std::ranges::equal(extension, std::string_view{"exe"},
                            [](char c, char e) { return (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) == e; });
}

} // namespace

std::optional<ExecutableName> executable_file_name(std::string_view path) {
  const auto separator = path.find_last_of("\\/");
  const auto component = separator == std::string_view::npos ? path : path.substr(separator + 1);
  const auto dot = component.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || !is_exe_extension(component.substr(dot + 1)))
    return std::nullopt;
  return ExecutableName{std::string(component.substr(0, dot)), std::string(component)};
}

} // namespace tessaline::records
