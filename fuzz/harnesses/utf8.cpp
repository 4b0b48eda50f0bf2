// UTF-8: the step-by-step reading agrees with the whole-text check, and every valid scalar value written is read
// back as one step.
#include <string>

#include "fuzz/support/fuzz_input.hpp"
#include "support/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaline;
  const auto text = fuzz::text_of({data, size});
  // Starts true, so for an empty text, where the loop does not run, the whole-text check must say
  // valid too.
  bool all_valid = true;
  for (std::size_t at = 0; at < text.size();) {
    const auto step = utf8_step(text, at);
    fuzz::require(step.valid <= 4 && at + step.valid <= text.size(), "a step stays inside the text");
    if (step.valid == 0) {
      all_valid = false;
      fuzz::require(step.bad <= text.size() - at, "a bad part stays inside the text");
      // A bad length of 0 takes the rest of the text, so the position grows on every pass and the
      // loop ends.
      at += step.bad == 0 ? text.size() - at : step.bad;
    } else {
      at += step.valid;
    }
  }
  fuzz::require(all_valid == is_valid_utf8(text), "the steps agree with the whole-text check");

  if (size >= 3) {
    // The first byte is the highest: 11 00 41 gives 0x110041, and the remainder brings it to 0x41.
    // Surrogates are left out below because UTF-8 has no form for them.
    const std::uint32_t code = (std::uint32_t{data[0]} << 16 | std::uint32_t{data[1]} << 8 | data[2]) % 0x110000;
    if (code < 0xD800 || code > 0xDFFF) {
      std::string written;
      append_utf8(written, code);
      fuzz::require(is_valid_utf8(written) && utf8_step(written, 0).valid == written.size(),
                    "a scalar value is written as one valid step");
    }
  }
  return 0;
}
