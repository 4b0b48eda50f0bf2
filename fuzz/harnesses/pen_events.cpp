// Pen and touch records: one record, a batch over the cable and over Bluetooth LE, and the Wi-Fi form.
#include "fuzz/support/fuzz_input.hpp"
#include "transport/protocol/pen_event.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaline::protocol;
  static const bool quiet = tessaline::fuzz::silence_logs();
  (void)quiet;
  const std::span<const std::uint8_t> body(data, size);
  if (auto event = decode_pen_event(body))
    (void)is_finger_event(*event);
  const auto usb = decode_event_batch(body, EventLink::Usb);
  const auto bluetooth = decode_event_batch(body, EventLink::Bluetooth);
  tessaline::fuzz::require(usb.size() == bluetooth.size(), "both links decode a batch alike");
  tessaline::fuzz::require(usb.size() <= size / pen_event_size, "a batch holds no more records than it has room for");
  (void)decode_wifi_event(body);
  return 0;
}
