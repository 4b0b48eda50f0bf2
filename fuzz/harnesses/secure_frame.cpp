// Secure frames: the input opened as a received frame, and sealed then opened again to the same message.
#include <algorithm>

#include "fuzz/support/fuzz_input.hpp"
#include "transport/protocol/secure_frame.hpp"

namespace {

using namespace tessaline;

// Fixed session keys and peer, so a corpus of frames sealed under them opens.
protocol::SecureSession fixed_session() {
  std::array<std::uint8_t, 64> keys{};
  for (std::size_t i = 0; i < keys.size(); ++i)
    keys[i] = static_cast<std::uint8_t>(0x30 + i);
  const std::array<std::uint8_t, 16> peer{0x49, 0x50, 0x41, 0x44};
  return protocol::make_secure_session(keys, peer);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const crypto::ByteView input(data, size);
  const protocol::SecureSession session = fixed_session();

  // A frame opens once: the same frame again is a replay.
  protocol::SecureDirection receiving = session.incoming;
  if (protocol::open_secure_frame(receiving, input))
    fuzz::require(!protocol::open_secure_frame(receiving, input), "a frame opens only once");

  if (input.empty())
    return 0;
  // The iPad's side seals with the same key and prefix as the receiver's incoming direction.
  protocol::SecureDirection sending = session.incoming;
  protocol::SecureDirection opening = session.incoming;
  // Only control kinds travel inside a frame; the receiver seals nothing else.
  if (input[0] < 1 || input[0] > 15)
    return 0;
  auto frame = protocol::seal_secure_frame(sending, input[0], input.subspan(1));
  if (!frame)
    return 0;
  auto opened = protocol::open_secure_frame(opening, *frame);
  fuzz::require(opened.has_value(), "a sealed frame opens");
  fuzz::require(static_cast<std::uint8_t>(opened->kind) == input[0], "a sealed frame keeps its kind");
  fuzz::require(std::ranges::equal(opened->payload, input.subspan(1)), "a sealed frame keeps its payload");
  return 0;
}
