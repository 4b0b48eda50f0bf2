// config.toml: read, normalised, written in the writer's layout and read again; the second pass changes nothing.
#include "app/config/config_text.hpp"
#include "app/config/normalize.hpp"
#include "fuzz/support/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaline;
  // Static, so the call runs once, on the first input of the process.
  static const bool quiet = fuzz::silence_logs();
  (void)quiet;
  auto config = config::read_config_text(fuzz::text_of({data, size}));
  if (!config)
    return 0;
  config::normalize_config(*config);
  auto written = config::write_config_text(*config);
  // The first write may fail without a finding; once it has succeeded, failing to read that text
  // back or write it again is one.
  if (!written)
    return 0;
  auto again = config::read_config_text(*written);
  fuzz::require(again.has_value(), "a written configuration reads back");
  config::normalize_config(*again);
  auto rewritten = config::write_config_text(*again);
  fuzz::require(rewritten.has_value(), "a configuration read back is written again");
  // Compared with the first output, not the input, whose layout and values may differ before
  // normalising.
  fuzz::require(*rewritten == *written, "read, normalise and write is stable");
  return 0;
}
