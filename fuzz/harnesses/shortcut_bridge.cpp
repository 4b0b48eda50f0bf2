// A Pencil shortcut set as the settings page sends it: a parsed value read into the record, then written back.
#include "app/records/pencil_shortcut_values.hpp"
#include "app/records/pencil_shortcut_writer.hpp"
#include "fuzz/support/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaline;
  auto value = parse_json(fuzz::text_of({data, size}), [](JsonReader& reader) { return reader.read_value(); });
  if (!value)
    return 0;
  if (auto set = records::deserialize_shortcuts(*value))
    (void)records::serialize_shortcuts(*set).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  return 0;
}
