// DeviceInfo, the iPad's description of itself, as it arrives in a frame.
#include <cmath>

#include "fuzz/support/fuzz_input.hpp"
#include "transport/protocol/device_info.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto info = tessaline::protocol::decode_device_info({data, size});
  if (info && info->battery_level)
    tessaline::fuzz::require(std::isfinite(*info->battery_level), "a battery level is finite");
  return 0;
}
