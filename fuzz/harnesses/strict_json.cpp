// The strict JSON reader every record is built on: a whole document buffered as a value, and skipped.
#include "fuzz/support/fuzz_input.hpp"
#include "support/json_value.hpp"
#include "support/strict_json_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaline;
  const auto text = fuzz::text_of({data, size});
  const auto checked = check_json_syntax(text);
  JsonReader reader(text);
  const bool skipped = reader.skip_value() && reader.end();
  // A skip checks less (no UTF-8, no nesting limit), never more.
  if (checked)
    fuzz::require(skipped, "a document the reader accepts is also skipped whole");
  return 0;
}
