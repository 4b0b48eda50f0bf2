// The display observations other receivers of the same user record in the shared section: read, written, read.
#include "app/config/observation_text.hpp"
#include "fuzz/support/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaline;
  auto observations = config::read_observations_text(fuzz::text_of({data, size}));
  if (!observations)
    return 0;
  const auto written = config::write_observations_text(*observations);
  auto again = config::read_observations_text(written);
  fuzz::require(again.has_value(), "written observations read back");
  fuzz::require(*again == *observations, "written observations read back unchanged");
  return 0;
}
