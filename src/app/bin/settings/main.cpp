#include <string>
#include <vector>

#include "app/bin/settings/settings_main.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv, argv + argc);
  tessaline::settings_app::settings_main(arguments, tessaline::settings_app::default_settings_services());
  return 0;
}
