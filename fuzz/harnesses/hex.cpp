// Hexadecimal: a text that decodes is its bytes' encoding up to case, and encoded bytes decode back.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_input.hpp"
#include "support/hex.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaline;
  const fuzz::Bytes input(data, size);
  const auto text = fuzz::text_of(input);
  if (auto decoded = hex_decode(text)) {
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    fuzz::require(hex_encode(*decoded) == lower, "decoded hex encodes back up to case");
  }
  auto back = hex_decode(hex_encode(input));
  fuzz::require(back && std::vector<std::uint8_t>(input.begin(), input.end()) == *back, "encoded bytes decode back");
  return 0;
}
