#include "platform/computer_name.hpp"

#include <cstdlib>

namespace tessaline::platform {

// Windows sets COMPUTERNAME for every process; on this desktop it is whatever the session exported, so tests and
// scripts can name the PC the iPad shows.
std::optional<std::string> computer_name_variable() {
  const char* value = std::getenv("COMPUTERNAME");
  if (value == nullptr)
    return std::nullopt;
  return std::string(value);
}

} // namespace tessaline::platform
