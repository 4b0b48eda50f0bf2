// Replies of the multiplexer service: the body as a property list of either form, then as a device listing and as
// a connect result, as the cable transport reads them. The header of the packet is checked on the first 16 bytes.
#include <array>

#include "fuzz/support/fuzz_input.hpp"
#include "transport/usb/property_list.hpp"
#include "transport/usb/usbmux_messages.hpp"
#include "transport/usb/usbmux_packet.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaline::usb;
  const std::span<const std::uint8_t> input(data, size);
  if (size >= usbmux_header_size) {
    std::array<std::uint8_t, usbmux_header_size> head{};
    std::copy_n(input.begin(), usbmux_header_size, head.begin());
    (void)check_usbmux_header(decode_usbmux_header(head));
  }
  auto document = parse_property_list(input);
  if (!document)
    return 0;
  if (auto devices = decode_list_devices_response(*document))
    (void)usb_device_entries(*devices);
  (void)decode_result_response(*document);
  return 0;
}
