// A published window-properties file as another process may have left it: any text reads to a list of names, and
// only for the process the file names.
#include <string>

#include "fuzz/support/fuzz_input.hpp"
#include "platform/linux/window_properties_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaline;
  const std::string text(fuzz::text_of(fuzz::Bytes(data, size)));
  const auto properties = platform::linux_os::read_published_properties(text, 4242);
  fuzz::require(platform::linux_os::read_published_properties(text, 0).empty(), "no process publishes as 0");
  if (!properties.empty())
    fuzz::require(platform::linux_os::read_published_properties(text, 4243).empty(), "one process's file only");
  return 0;
}
