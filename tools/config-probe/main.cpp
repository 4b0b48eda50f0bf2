// Plays "the other program" in cross-process tests of the configuration lock and the observation section.
//   hold                 take the configuration lock, print "locked", release when told "release" (or at EOF)
//   try                  try the lock once, print "busy" or "free"
//   mark-writing         open the observation section, leave the in-progress marker in it, print "marked",
//                        then wait (the test kills it)
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "app/config/config_lock.hpp"
#include "app/config/config_path.hpp"
#include "app/config/observation_section.hpp"

namespace {

using namespace tessaline;

int fail_with(const Error& error) {
  std::cout << "error: " << error.message << std::endl;
  return 1;
}

int hold() {
  auto lock = config::lock_config();
  if (!lock)
    return fail_with(lock.error());
  std::cout << "locked" << std::endl;
  std::string line;
  while (std::getline(std::cin, line) && line != "release") {
  }
  auto released = std::move(*lock).release();
  if (!released)
    return fail_with(released.error());
  std::cout << "released" << std::endl;
  return 0;
}

int try_once() {
  auto lock = config::try_lock_config();
  if (!lock)
    return fail_with(lock.error());
  std::cout << (lock->has_value() ? "free" : "busy") << std::endl;
  return 0;
}

int mark_writing() {
  auto path = config::config_file_path();
  if (!path)
    return fail_with(Error{"no home folder"});
  auto lock = config::lock_config();
  if (!lock)
    return fail_with(lock.error());
  auto section = config::open_observation_section(*path);
  if (!section)
    return fail_with(section.error());
  section->set_length_word(config::observation_writing_marker);
  std::cout << "marked" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: tessaline-config-probe hold|try|mark-writing\n";
    return 2;
  }
  std::string_view command = argv[1];
  if (command == "hold")
    return hold();
  if (command == "try")
    return try_once();
  if (command == "mark-writing")
    return mark_writing();
  std::cerr << "unknown command " << command << "\n";
  return 2;
}
