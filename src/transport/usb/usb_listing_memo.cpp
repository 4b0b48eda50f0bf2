/*
 * Compares whole answers byte for byte; a pointer from `find` refers to entries that the next
 * `remember` replaces.
 */
#include "transport/usb/usb_listing_memo.hpp"

#include <algorithm>

namespace tessaline::usb {

const std::vector<UsbDeviceEntry>* DeviceListingMemo::find(std::span<const std::uint8_t> body) const {
  // Without `known_`, an empty body would match a fresh memo.
  if (!known_ || !std::ranges::equal(body, body_))
    return nullptr;
  return &entries_;
}

void DeviceListingMemo::remember(std::span<const std::uint8_t> body, std::vector<UsbDeviceEntry> entries) {
  body_.assign(body.begin(), body.end());
  entries_ = std::move(entries);
  known_ = true;
}

} // namespace tessaline::usb
