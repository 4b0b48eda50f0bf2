// The receiver's status.json as the settings window reads it every 200 ms, and the two questions it then asks of it.
#include "app/settings/status_queries.hpp"
#include "app/settings/status_reader.hpp"
#include "fuzz/support/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto status = tessaline::settings::parse_status_snapshot(tessaline::fuzz::text_of({data, size}));
  if (!status)
    return 0;
  (void)tessaline::settings::status_snapshot_is_fresh(*status);
  for (const auto& device : status->discovered_devices) {
    (void)tessaline::settings::find_status_device(*status, device.id, true);
    (void)tessaline::settings::find_status_device(*status, device.id, false);
  }
  return 0;
}
