// The update records other programs write and the receiver reads: manifest, job, journal, acknowledgement and the
// pending marker. Every reader takes the same input.
#include "app/update/update_record_codecs.hpp"
#include "fuzz/support/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaline::update;
  const auto text = tessaline::fuzz::text_of({data, size});
  (void)parse_manifest(text);
  (void)parse_job(text);
  (void)parse_journal(text);
  (void)parse_ack(text);
  (void)parse_pending_marker(text);
  return 0;
}
