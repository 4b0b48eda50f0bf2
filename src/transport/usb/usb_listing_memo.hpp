#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "transport/usb/usbmux_messages.hpp"

namespace tessaline::usb {

// The multiplexer answers the listing every 200 ms with the same bytes for as long as nothing is plugged in or
// pulled out. Parsing and checking the same bytes again gives the same entries, so the last good answer is kept
// beside its entries and a byte-equal answer takes them instead of a parse. Only answers that decoded are kept.
class DeviceListingMemo {
public:
  // The entries of the last remembered answer if `body` is byte for byte that answer; null otherwise.
  const std::vector<UsbDeviceEntry>* find(std::span<const std::uint8_t> body) const;
  void remember(std::span<const std::uint8_t> body, std::vector<UsbDeviceEntry> entries);

private:
  bool known_ = false;
  std::vector<std::uint8_t> body_;
  std::vector<UsbDeviceEntry> entries_;
};

} // namespace tessaline::usb
