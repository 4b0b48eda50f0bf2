// A control request file, the command inside it, and the published update state it may carry, each as a whole
// document.
#include "app/records/control_command.hpp"
#include "app/records/control_request.hpp"
#include "app/records/published_update_state.hpp"
#include "fuzz/support/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = tessaline::fuzz::text_of({data, size});
  if (auto command = tessaline::parse_json(text, tessaline::records::read_control_command))
    (void)tessaline::records::serialize_control_command(*command);
  if (auto request = tessaline::records::parse_command_envelope(text))
    (void)tessaline::records::serialize_command_envelope(*request);
  if (auto state = tessaline::parse_json(text, tessaline::records::read_published_update_state))
    (void)tessaline::records::serialize_published_update_state(*state);
  return 0;
}
