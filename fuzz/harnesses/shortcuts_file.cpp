// pencil-shortcuts.json as the loader reads it: the version first, then the record of that version, the
// migrations and the set rules.
#include "app/shell/pencil_shortcuts_file.hpp"
#include "fuzz/support/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)tessaline::shell::read_shortcuts_file(tessaline::fuzz::text_of({data, size}));
  return 0;
}
