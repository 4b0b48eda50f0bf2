// A small program the process identity tests start under product names. "wait" sleeps until it is ended;
// "identify" prints the ID of every product process of its own installation folder, one a line, then "self <ID>",
// or "error <message>".
#include <chrono>
#include <cstdio>
#include <string_view>
#include <thread>

#include "app/update/install_paths.hpp"
#include "app/update/process_identification.hpp"
#include "platform/file_replace.hpp"

int main(int argc, char** argv) {
  using namespace tessaline;
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "wait") {
    std::this_thread::sleep_for(std::chrono::minutes(2));
    return 0;
  }
  if (mode != "identify")
    return 2;
  auto root = update::executable_directory();
  auto found = root ? update::identify_tessaline_process(*root)
                    : Result<std::vector<update::ProcessIdentity>>(std::unexpected(root.error()));
  if (!found) {
    std::printf("error %s\n", found.error().message.c_str());
    return 0;
  }
  for (const auto& identity : *found)
    std::printf("%u\n", identity.pid);
  std::printf("self %lld\n", platform::current_process_id());
  return 0;
}
