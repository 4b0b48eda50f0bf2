#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace tessaline::discovery {

// The record types discovery reads; the values are the DNS type codes.
enum class RecordType : std::uint16_t { a = 1, ptr = 12, txt = 16, aaaa = 28, srv = 33 };

// The ID of our own queries; unicast replies echo it, multicast responses carry 0.
inline constexpr std::uint16_t mdns_query_id = 0x5453;
inline constexpr std::uint16_t mdns_port = 5353;
inline constexpr std::uint16_t dns_class_in = 1;

// Every record is trusted for at most this long, so an iPad that leaves the network is gone within it.
inline constexpr std::chrono::seconds longest_record_lifetime{10};

// Bounds of the work one message or one cache can cause on a crowded or hostile network.
inline constexpr std::size_t max_records_per_message = 512;
inline constexpr std::size_t record_cache_capacity = 512;
inline constexpr std::size_t max_refreshed_instances = 64;

// Limits of a name on the wire: its encoded length with the final zero, a label, and the labels plus pointers
// one reading may pass.
inline constexpr std::size_t max_name_length = 255;
inline constexpr std::size_t max_label_length = 63;
inline constexpr std::size_t max_name_steps = 128;

} // namespace tessaline::discovery
