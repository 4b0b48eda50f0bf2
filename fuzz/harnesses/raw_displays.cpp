// The raw display file another program writes for the display enumeration.
#include "fuzz/support/fuzz_input.hpp"
#include "platform/raw_display_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)tessaline::platform::parse_raw_displays_json(tessaline::fuzz::text_of({data, size}));
  return 0;
}
