// Wi-Fi endpoint texts: a text that names a peer by id is that peer's endpoint text up to the case of its digits.
#include <algorithm>
#include <cctype>
#include <string>

#include "fuzz/support/fuzz_input.hpp"
#include "transport/protocol/wifi_environment.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaline;
  const fuzz::Bytes input(data, size);
  const auto text = fuzz::text_of(input);
  if (auto named = protocol::endpoint_peer(text)) {
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    fuzz::require(protocol::wireless_device_id(named->environment, named->peer_id) == lower,
                  "a peer named by id is its endpoint text up to case");
  }
  return 0;
}
