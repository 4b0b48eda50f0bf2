// The Hello that opens every link: decoded, encoded and decoded again to the same message.
#include "fuzz/support/fuzz_input.hpp"
#include "transport/protocol/hello_message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaline;
  auto hello = protocol::decode_hello({data, size});
  if (!hello)
    return 0;
  const auto encoded = protocol::encode_hello(*hello);
  auto again = protocol::decode_hello(encoded);
  fuzz::require(again.has_value(), "an encoded Hello decodes");
  fuzz::require(*again == *hello, "an encoded Hello decodes unchanged");
  return 0;
}
