/*
 * Turns one received DNS message into cache entries for the browsed service. The header is checked
 * first, then the questions are stepped over, and the records of the three sections are read as
 * one run. A single read position links these steps: once a name or a length does not fit the
 * message, the start of the next record is unknown, so reading stops there.
 */
#include "wireless/discovery/mdns_response.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "wireless/discovery/dns_name_reader.hpp"
#include "wireless/discovery/mdns_constants.hpp"
#include "wireless/discovery/service_txt.hpp"

namespace tessaline::discovery {

namespace {

// Does no bounds check: the caller has to make sure that `at + 1` lies inside `bytes`.
std::uint16_t read_u16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>((unsigned{bytes[at]} << 8) | bytes[at + 1]);
}

std::uint32_t read_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) | (std::uint32_t{bytes[at + 2]} << 8) |
         bytes[at + 3];
}

bool is_accepted_header(std::span<const std::uint8_t> message) {
  if (message.size() < 12)
    return false;
  const std::uint16_t id = read_u16(message, 0);
  // A response with opcode 0 (the AA, TC and RD bits do not matter) and no error code.
  return (id == 0 || id == mdns_query_id) && message[2] >= 0x80 && message[2] <= 0x87 && (message[3] & 0x0f) == 0;
}

bool in_local_domain(const DnsName& name) { return !name.labels.empty() && name.labels.back() == "local"; }

// Class IN, with or without the cache-flush bit.
bool is_class_in(std::uint16_t record_class) { return (record_class & 0xff) == 1 && ((record_class >> 8) & 0x7f) == 0; }

// Keeps the data as offsets into the message instead of a copy, because a compressed name in it
// may point back to earlier bytes of the message.
struct Record {
  DnsName owner;
  std::uint16_t type = 0;
  std::size_t data_start = 0;
  std::size_t data_length = 0;
  Instant expiry;
};

// A name in the record data that must end exactly where the data ends.
std::optional<DnsName> read_data_name(std::span<const std::uint8_t> message, std::size_t start, const Record& record) {
  std::size_t position = start;
  auto name = read_dns_name(message, position);
  if (!name || position != record.data_start + record.data_length)
    return std::nullopt;
  return name;
}

// Each string is one length byte followed by that many bytes: 3 'a' '=' '1' 0 gives "a=1" and an
// empty string. Empty data gives an empty list, and a length that runs past the end rejects the
// whole data.
std::optional<std::vector<std::string>> split_character_strings(std::span<const std::uint8_t> data) {
  std::vector<std::string> strings;
  std::size_t at = 0;
  while (at < data.size()) {
    const std::size_t length = data[at];
    // `at` is below the size here, so the subtraction cannot wrap, even when the length byte is
    // the last one.
    if (data.size() - (at + 1) < length)
      return std::nullopt;
    strings.emplace_back(reinterpret_cast<const char*>(data.data() + at + 1), length);
    at += length + 1;
  }
  return strings;
}

void take_record(RecordCache& cache, std::span<const std::uint8_t> message, const Record& record,
                 const DnsName& service) {
  const auto data = message.subspan(record.data_start, record.data_length);
  switch (static_cast<RecordType>(record.type)) {
  case RecordType::a:
    if (data.size() == 4 && in_local_domain(record.owner))
      cache.addresses.insert_or_assign(AddressKey{record.owner, IpAddress::v4(data.first<4>())}, record.expiry);
    return;
  case RecordType::aaaa:
    if (data.size() == 16 && in_local_domain(record.owner))
      cache.addresses.insert_or_assign(AddressKey{record.owner, IpAddress::v6(data.first<16>())}, record.expiry);
    return;
  case RecordType::ptr: {
    if (record.owner != service)
      return;
    auto instance = read_data_name(message, record.data_start, record);
    if (instance && is_instance_of(*instance, service))
      cache.ptr.insert_or_assign(std::move(*instance), record.expiry);
    return;
  }
  case RecordType::srv: {
    // Priority, weight and port take 6 bytes, and the host name needs at least one more.
    if (data.size() < 7 || !is_instance_of(record.owner, service))
      return;
    auto host = read_data_name(message, record.data_start + 6, record);
    if (!host || !in_local_domain(*host))
      return;
    const std::uint16_t port = read_u16(data, 4);
    cache.srv.insert_or_assign(record.owner, SrvEntry{std::move(*host), port, record.expiry});
    return;
  }
  case RecordType::txt: {
    if (!is_instance_of(record.owner, service))
      return;
    // A failure at any of these steps leaves an earlier TXT entry of the instance in place until
    // it expires.
    const auto strings = split_character_strings(data);
    if (!strings)
      return;
    const auto keys = build_txt_map(*strings);
    if (!keys)
      return;
    auto txt = parse_service_txt(*keys);
    if (txt)
      cache.txt.insert_or_assign(record.owner, TxtEntry{std::move(*txt), record.expiry});
    return;
  }
  }
}

} // namespace

void ingest_mdns_response(RecordCache& cache, std::span<const std::uint8_t> message, const DnsName& service,
                          Instant now) {
  if (!is_accepted_header(message))
    return;
  std::size_t position = 12;
  const std::size_t questions = read_u16(message, 4);
  for (std::size_t i = 0; i < questions; ++i) {
    if (!read_dns_name(message, position))
      return;
    position += 4; // type and class
  }

  // Room is made once, before the records are read. At exactly 512 entries this drops just the
  // addresses without an SRV host; if none go, the loop below stores nothing.
  if (cache.size() >= record_cache_capacity)
    prune_record_cache(cache);

  // Answer, authority and additional counts are added up as `std::size_t`, since three 16-bit
  // counts can exceed 65535.
  const std::size_t announced = std::size_t{read_u16(message, 6)} + read_u16(message, 8) + read_u16(message, 10);
  const std::size_t records = std::min(announced, max_records_per_message);
  for (std::size_t i = 0; i < records && cache.size() < record_cache_capacity; ++i) {
    Record record;
    auto owner = read_dns_name(message, position);
    if (!owner)
      return;
    record.owner = std::move(*owner);
    if (message.size() - position < 10)
      return;
    record.type = read_u16(message, position);
    const std::uint16_t record_class = read_u16(message, position + 2);
    const std::uint32_t ttl = read_u32(message, position + 4);
    record.data_length = read_u16(message, position + 8);
    record.data_start = position + 10;
    if (message.size() - record.data_start < record.data_length)
      return;
    // Moved on before the class and content are judged, so a skipped record does not disturb where
    // the next one starts.
    position = record.data_start + record.data_length;
    if (!is_class_in(record_class))
      continue;
    record.expiry = expiry_from_ttl(now, ttl);
    take_record(cache, message, record, service);
  }
}

} // namespace tessaline::discovery
