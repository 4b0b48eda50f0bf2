#pragma once

// Every fixed byte string that the receiver and the iPad app both mix into key derivation, tags and nonces, and the
// fixed bytes of the sealed Bluetooth LE session.
// They are wire values: changing one breaks every paired iPad. docs/protocol.md publishes the same bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tessaline::protocol {

// Secure frames.
inline constexpr std::string_view secure_frame_label = "tessaline secure frame v1";
inline constexpr std::array<std::uint8_t, 4> windows_to_ipad_nonce_prefix = {'W', '2', 'I', 0x00};
inline constexpr std::array<std::uint8_t, 4> ipad_to_windows_nonce_prefix = {'I', '2', 'W', 0x00};

// Key derivation and tags.
inline constexpr std::string_view handshake_label = "tessaline handshake v1";
inline constexpr std::string_view trust_label = "tessaline trust v1";
inline constexpr std::string_view session_label = "tessaline session v1";
inline constexpr std::string_view pairing_code_label = "tessaline pairing code v1";
inline constexpr std::string_view resume_salt_label = "tessaline resume salt v1";
inline constexpr std::string_view resume_request_label = "tessaline resume request v1";
inline constexpr std::string_view resume_response_label = "tessaline resume response v1";
inline constexpr std::string_view windows_confirm_label = "tessaline windows confirm v1";
inline constexpr std::string_view ipad_confirm_label = "tessaline ipad confirm v1";
inline constexpr std::string_view host_revoke_prefix = "tessaline usb trust revoke v1";
inline constexpr std::string_view production_environment_suffix = "production";
inline constexpr std::string_view lab_environment_suffix = "lab";

// Pairing message header and envelope.
inline constexpr std::string_view pairing_magic = "TSP1";
inline constexpr std::uint8_t pairing_version = 1;
inline constexpr std::size_t pairing_header_size = 70;
inline constexpr std::size_t pairing_authentication_size = 32;
inline constexpr std::size_t pairing_envelope_min_size = 103;
inline constexpr std::size_t pairing_display_name_max_bytes = 63;
inline constexpr std::string_view pairing_fallback_display_name = "Computer";
inline constexpr std::string_view receiver_default_display_name = "Windows PC";

// Sealed frame: sequence, kind byte, payload, tag.
inline constexpr std::size_t secure_frame_overhead = 8 + 1 + 16;

// Bluetooth LE secure session. After its Hello the iPad is asked for event credits with a sealed Ping whose payload
// is the prefix and one byte: the large form when the Hello's flags carry the large-credit bit, the small form
// otherwise. An echo of the large form grants 10 credits, of the small one 8. Every Events batch (1 to 4 records of
// 24 bytes) is answered with a sealed EventAck carrying the one byte below.
inline constexpr std::uint16_t bluetooth_protocol_version = 3;
inline constexpr std::string_view event_credit_prefix = "TSCredit";
inline constexpr std::uint8_t hello_large_credit_flag = 0x08;
inline constexpr std::uint8_t event_credit_large = 0x0A;
inline constexpr std::uint8_t event_credit_small = 0x01;
inline constexpr std::uint32_t event_credits_large = 10;
inline constexpr std::uint32_t event_credits_small = 8;
inline constexpr std::size_t event_batch_max_records = 4;
inline constexpr std::uint8_t event_ack_value = 0x01;

// Wi-Fi datagram link. The magic opens every handshake message and is the nonce prefix of every datagram; the
// seven labels are the HKDF-SHA-256 expand infos of the handshake's derived values.
inline constexpr std::array<std::uint8_t, 4> wifi_magic = {'T', 'S', 'W', '1'};
inline constexpr std::string_view wifi_pairing_code_label = "TSW1 pin";
inline constexpr std::string_view wifi_trust_secret_label = "TSW1 trust";
inline constexpr std::string_view wifi_client_key_label = "TSW1 client";
inline constexpr std::string_view wifi_server_key_label = "TSW1 server";
inline constexpr std::string_view wifi_client_finish_label = "TSW1 client finish";
inline constexpr std::string_view wifi_server_finish_label = "TSW1 server finish";
inline constexpr std::string_view wifi_cancel_label = "TSW1 cancel";

// The lengths are part of the format; the values are ours.
static_assert(event_credit_prefix.size() == 8);
static_assert(secure_frame_label.size() == 25);
static_assert(windows_to_ipad_nonce_prefix != ipad_to_windows_nonce_prefix);
static_assert(handshake_label.size() == 22);
static_assert(trust_label.size() == 18);
static_assert(session_label.size() == 20);
static_assert(pairing_code_label.size() == 25);
static_assert(resume_salt_label.size() == 24);
static_assert(resume_request_label.size() == 27);
static_assert(resume_response_label.size() == 28);
static_assert(windows_confirm_label.size() == 28);
static_assert(ipad_confirm_label.size() == 25);
static_assert(host_revoke_prefix.size() == 29);
static_assert(production_environment_suffix.size() == 10);
static_assert(lab_environment_suffix.size() == 3);
static_assert(wifi_pairing_code_label.size() == 8);
static_assert(wifi_trust_secret_label.size() == 10);
static_assert(wifi_client_key_label.size() == 11);
static_assert(wifi_server_key_label.size() == 11);
static_assert(wifi_client_finish_label.size() == 18);
static_assert(wifi_server_finish_label.size() == 18);
static_assert(wifi_cancel_label.size() == 11);
static_assert(pairing_header_size == 4 + 1 + 1 + 16 + 32 + 16);
static_assert(pairing_envelope_min_size == pairing_header_size + pairing_authentication_size + 1);

} // namespace tessaline::protocol
