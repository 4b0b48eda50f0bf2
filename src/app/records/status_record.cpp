#include "app/records/status_record.hpp"

#include <algorithm>
#include <limits>

namespace tessaline::records {

void set_usb_attachment(StatusRecord& record, std::optional<UsbAttachment> attachment) {
  const auto& old = record.usb_attachment;
  const bool changed = old.has_value() != attachment.has_value() || (old && attachment && old->id != attachment->id);
  if (changed && !record.connected)
    ++record.connection_revision;
  // Replaced even when it counts as the same iPad, so its name, state and trust stay current.
  record.usb_attachment = std::move(attachment);
}

bool may_connect_to(const StatusRecord& record, std::string_view id) {
  const bool busy = record.connected || record.usb_probing || record.pending_device.has_value();
  if (const auto& cable = record.usb_attachment;
      cable && cable->entry_id == id && cable->state != WiredState::WaitingForApp)
    return cable->state == WiredState::Disconnected && !busy;
  if (busy)
    return false;
  for (const auto& device : record.discovered_devices) {
    if (device.id == id && (device.wired || !device.busy || device.trusted))
      return true;
  }
  return false;
}

void update_reconnect_target(StatusRecord& record, std::string_view preferred_id) {
  const auto& paired = record.paired_devices;
  const bool preferred_paired =
      !preferred_id.empty() && std::ranges::any_of(paired, [&](const DeviceEntry& d) { return d.id == preferred_id; });
  if (preferred_paired)
    record.reconnect_target = std::string(preferred_id);
  else if (!paired.empty())
    record.reconnect_target = paired.front().id;
  else
    record.reconnect_target.reset();
}

std::uint64_t starting_connection_revision(std::uint64_t now_unix_ms) {
  constexpr auto most = std::numeric_limits<std::uint64_t>::max();
  return now_unix_ms > most / 1000 ? most : now_unix_ms * 1000;
}

} // namespace tessaline::records
