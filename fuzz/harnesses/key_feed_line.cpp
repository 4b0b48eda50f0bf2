// The keyboard socket's lines: each reads to a key or to nothing, and a key written back reads as the same key.
#include <string>

#include "fuzz/support/fuzz_input.hpp"
#include "platform/linux/keyboard_socket.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaline;
  const std::string text(fuzz::text_of(fuzz::Bytes(data, size)));
  if (const auto key = platform::read_key_line(text)) {
    fuzz::require(key->vk >= 1 && key->vk <= 0xFE, "a virtual key of 1 to 254");
    fuzz::require(!key->scan || (*key->scan >= 1 && *key->scan <= 0xFF), "a scan code of 1 to 255");
    fuzz::require(!key->extended || key->scan, "the extended flag comes with a scan code");
    fuzz::require(platform::read_key_line(platform::key_line_text(*key)) == key, "a key reads back");
  }
  return 0;
}
