// The trust store's JSON, as read back from its file: what is read is written and read again unchanged.
#include "app/trust/store_json.hpp"
#include "fuzz/support/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaline;
  auto store = trust::read_store_json(fuzz::text_of({data, size}));
  if (!store)
    return 0;
  auto written = trust::write_store_json(*store);
  if (!written)
    return 0; // a text that is not UTF-8 cannot be written, and is reported so
  auto again = trust::read_store_json(*written);
  fuzz::require(again.has_value(), "a written store reads back");
  fuzz::require(*again == *store, "a written store reads back unchanged");
  return 0;
}
