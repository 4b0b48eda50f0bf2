// The header of the Pencil-shortcut file, read before the file itself.
#include "app/records/shortcut_file_header.hpp"
#include "fuzz/support/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)tessaline::records::read_shortcut_file_header(tessaline::fuzz::text_of({data, size}));
  return 0;
}
