// Strict Base64: a text that decodes is exactly what its bytes encode to, and encoded bytes decode back.
#include <vector>

#include "fuzz/support/fuzz_input.hpp"
#include "support/base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaline;
  const fuzz::Bytes input(data, size);
  const auto text = fuzz::text_of(input);
  if (auto decoded = base64_decode(text))
    fuzz::require(base64_encode(*decoded) == text, "a strict Base64 text is the one encoding of its bytes");
  const auto encoded = base64_encode(input);
  auto back = base64_decode(encoded);
  fuzz::require(back && std::vector<std::uint8_t>(input.begin(), input.end()) == *back, "encoded bytes decode back");
  return 0;
}
