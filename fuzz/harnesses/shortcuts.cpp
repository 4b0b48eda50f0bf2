// The Pencil-shortcut files: shortcuts, the legacy form and the catalog. Every reader takes the same input.
#include "app/records/pencil_shortcut_codecs.hpp"
#include "fuzz/support/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaline::records;
  const auto text = tessaline::fuzz::text_of({data, size});
  (void)parse_shortcuts(text);
  (void)parse_legacy(text);
  (void)parse_catalog(text);
  return 0;
}
