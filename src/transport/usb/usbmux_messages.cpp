/*
 * Builds the XML bodies of the multiplexer's list and connect requests and turns parsed replies
 * into devices, result numbers and keyed USB entries. Both requests start from one common head and
 * pass through one encoder. Both reply decoders refuse a repeated key before they look at the
 * root. A listing is decoded first; usb_device_entries then filters the devices and hashes each
 * kept serial into a key. No socket is touched here, and encoding and decoding failures come back
 * as Result values.
 */
#include "transport/usb/usbmux_messages.hpp"

#include <openssl/evp.h>

#include <array>

namespace tessaline::usb {
namespace {

// The order of the pushes is the key order the header promises; a request with keys of its own
// appends them after these four.
PlistDict request_head(std::string_view message_type) {
  PlistDict entries;
  entries.push_back({"MessageType", plist_string(std::string(message_type))});
  entries.push_back({"ClientVersionString", plist_string(std::string(usbmux_client_version))});
  entries.push_back({"ProgName", plist_string(std::string(usbmux_program_name))});
  entries.push_back({"kLibUSBMuxVersion", plist_integer(usbmux_library_version)});
  return entries;
}

Result<std::string> encode_request(PlistDict entries) {
  auto xml = write_xml_property_list(plist_dict(std::move(entries)));
  if (!xml)
    return fail("could not encode plist: {}", xml.error().message);
  return xml;
}

Result<std::uint32_t> u32_field(const PlistValue& value, std::string_view key) {
  const std::uint64_t* number = value.as_integer();
  // The range is checked before the narrowing cast, which would otherwise turn 4294967296 into 0
  // and name a different device or result.
  if (number == nullptr || *number > UINT32_MAX)
    return fail("\"{}\" is not an unsigned 32-bit integer", key);
  return static_cast<std::uint32_t>(*number);
}

// A missing key is a success with an empty string, while a key that is present with another type
// fails, so callers can tell absence from a malformed reply.
Result<std::string> optional_string_field(const PlistDict& dict, std::string_view key) {
  const PlistValue* value = find_entry(dict, key);
  if (value == nullptr)
    return std::string();
  const std::string* text = value->as_string();
  if (text == nullptr)
    return fail("\"{}\" is not a string", key);
  return *text;
}

Result<MuxDevice> decode_device(const PlistValue& value) {
  const PlistDict* dict = value.as_dict();
  if (dict == nullptr)
    return fail("a DeviceList entry is not a dictionary");
  const PlistValue* id = find_entry(*dict, "DeviceID");
  if (id == nullptr)
    return fail("a DeviceList entry has no \"DeviceID\"");
  const PlistValue* properties = find_entry(*dict, "Properties");
  if (properties == nullptr)
    return fail("a DeviceList entry has no \"Properties\"");
  const PlistDict* property_dict = properties->as_dict();
  if (property_dict == nullptr)
    return fail("\"Properties\" is not a dictionary");
  // The value is read only after both required keys are known to exist, so an entry with a bad
  // DeviceID and no Properties reports the missing Properties.
  auto device_id = u32_field(*id, "DeviceID");
  if (!device_id)
    return std::unexpected(device_id.error());
  auto connection_type = optional_string_field(*property_dict, "ConnectionType");
  if (!connection_type)
    return std::unexpected(connection_type.error());
  auto serial_number = optional_string_field(*property_dict, "SerialNumber");
  if (!serial_number)
    return std::unexpected(serial_number.error());
  return MuxDevice{*device_id, MuxDeviceProperties{std::move(*connection_type), std::move(*serial_number)}};
}

} // namespace

Result<std::string> encode_list_devices_request() {
  // The same bytes every time; the listing asks every 200 ms.
  static const Result<std::string> request = encode_request(request_head("ListDevices"));
  // The request is built on the first call, under the language's thread-safe static
  // initialisation, and each caller receives its own copy.
  return request;
}

Result<std::string> encode_connect_request(std::uint32_t device_id, std::uint16_t port) {
  PlistDict entries = request_head("Connect");
  entries.push_back({"DeviceID", plist_integer(device_id)});
  // Only the port is byte-swapped, the device id goes as it is: port 80 (0x0050) is written as
  // 20480 (0x5000).
  entries.push_back({"PortNumber", plist_integer(usbmux_port_number(port))});
  return encode_request(std::move(entries));
}

Result<std::vector<MuxDevice>> decode_list_devices_response(const PlistDocument& document) {
  if (document.duplicate_key)
    return fail("duplicate key \"{}\"", *document.duplicate_key);
  const PlistDict* root = document.root.as_dict();
  if (root == nullptr)
    return fail("the reply is not a dictionary");
  std::vector<MuxDevice> devices;
  const PlistValue* list = find_entry(*root, "DeviceList");
  if (list == nullptr)
    return devices;
  const PlistArray* items = list->as_array();
  if (items == nullptr)
    return fail("\"DeviceList\" is not an array");
  devices.reserve(items->size());
  for (const auto& item : *items) {
    // One malformed entry fails the whole listing; the devices decoded before it are dropped with
    // the vector.
    auto device = decode_device(item);
    if (!device)
      return std::unexpected(device.error());
    devices.push_back(std::move(*device));
  }
  return devices;
}

Result<std::uint32_t> decode_result_response(const PlistDocument& document) {
  if (document.duplicate_key)
    return fail("duplicate key \"{}\"", *document.duplicate_key);
  const PlistDict* root = document.root.as_dict();
  if (root == nullptr)
    return fail("the reply is not a dictionary");
  const PlistValue* number = find_entry(*root, "Number");
  if (number == nullptr)
    return 0U;
  return u32_field(*number, "Number");
}

std::string usb_device_key(std::string_view serial_number) {
  if (serial_number.empty())
    return {};
  // Sized for the largest digest OpenSSL produces; only the first digest_length bytes count, 32
  // for SHA-256, which gives 64 characters.
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int digest_length = 0;
  if (EVP_Digest(serial_number.data(), serial_number.size(), digest.data(), &digest_length, EVP_sha256(), nullptr) !=
      1) {
    return {}; // not reached with OpenSSL's built-in SHA-256; an empty key matches no stored trust
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string key;
  key.reserve(digest_length * 2);
  for (unsigned int index = 0; index < digest_length; ++index) {
    // High half first, then low: byte 0xA7 becomes "a7".
    key.push_back(hex[digest[index] >> 4]);
    key.push_back(hex[digest[index] & 0x0F]);
  }
  return key;
}

std::vector<UsbDeviceEntry> usb_device_entries(std::span<const MuxDevice> devices) {
  std::vector<UsbDeviceEntry> entries;
  for (const auto& device : devices) {
    if (device.properties.connection_type != "USB")
      continue;
    // A USB device without a serial is still listed, with an empty key, so several such entries
    // can share that key.
    entries.push_back(UsbDeviceEntry{usb_device_key(device.properties.serial_number), device.device_id});
  }
  return entries;
}

} // namespace tessaline::usb
