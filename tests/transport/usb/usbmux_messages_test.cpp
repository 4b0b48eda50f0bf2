/*
 * Checks both directions of the usbmux messages. Requests are encoded and then read back through a
 * Python helper as JSON text, so the encoder is not judged by the project's own parser. Replies
 * start as XML, pass through parse_property_list and then a decoder, and the tests compare either
 * the decoded values or the exact error message. Serial digests are compared with the output of
 * the sha256sum program.
 */
#include "transport/usb/usbmux_messages.hpp"

#include <gtest/gtest.h>

#include "tests/transport/usb/usb_test_support.hpp"

namespace tessaline::usb {
namespace {

using testing::bytes_of;

// The port travels with its two bytes swapped: 11017 is 0x2B09, which read the other way round is
// 0x092B, or 2347.
static_assert(usbmux_port_number(ipad_app_port) == 11017);

TEST(UsbMuxRequests, ListDevicesReadsBackInPythonInKeyOrder) {
  auto body = encode_list_devices_request();
  ASSERT_TRUE(body) << body.error().message;
  // The JSON is compared as one string, so a change in key order fails the test just as a changed
  // value does.
  EXPECT_EQ(testing::plistlib_json(*body),
            R"({"MessageType":"ListDevices","ClientVersionString":"Tessaline 0.1","ProgName":"tessaline-app",)"
            R"("kLibUSBMuxVersion":3})");
  // JSON cannot show the XML declaration, the doctype or the tab indentation, so the raw start of
  // the body is compared as well.
  EXPECT_TRUE(body->starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                                "<plist version=\"1.0\">\n<dict>\n\t<key>MessageType</key>\n"))
      << *body;
}

TEST(UsbMuxRequests, ConnectCarriesTheSwappedPort) {
  auto body = encode_connect_request(4242);
  ASSERT_TRUE(body) << body.error().message;
  // The device id goes in as given, while the port appears in the swapped form that the
  // static_assert above fixes.
  EXPECT_EQ(testing::plistlib_json(*body),
            R"({"MessageType":"Connect","ClientVersionString":"Tessaline 0.1","ProgName":"tessaline-app",)"
            R"("kLibUSBMuxVersion":3,"DeviceID":4242,"PortNumber":11017})");
}

// Wraps a fragment in the smallest property list around it. A fragment that does not parse throws,
// so a typing slip in a table row fails its test instead of passing for the decoder error that the
// row expects.
PlistDocument parse(std::string_view xml_dict) {
  const std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">" + std::string(xml_dict) + "</plist>";
  auto document = parse_property_list(bytes_of(text));
  if (!document)
    throw std::runtime_error("fixture is no property list: " + std::string(xml_dict));
  // Dereferencing the result gives an lvalue, so without the move this return would ask for a copy
  // of the document.
  return std::move(*document);
}

// Gets the digest from an outside program, so the expected keys do not rest on the hash code under
// test. The program prints 64 hex digits followed by the file name, and substr keeps the digits.
std::string sha256sum(std::string_view text) {
  testing::TempDir dir;
  testing::write_file(dir.path() / "serial", text);
  return testing::run_program({"sha256sum", (dir.path() / "serial").string()}).substr(0, 64);
}

TEST(UsbMuxListing, KeepsOnlyUsbDevicesKeyedBySerialDigest) {
  auto document = parse_property_list(testing::read_file(testing::fixture("device_list.xml")));
  ASSERT_TRUE(document);
  auto devices = decode_list_devices_response(*document);
  ASSERT_TRUE(devices) << devices.error().message;
  ASSERT_EQ(devices->size(), 4U);

  // Decoding keeps all four devices of the fixture; the narrowing to two happens only in this
  // step.
  const auto entries = usb_device_entries(*devices);
  const std::string serial = "00008103-000A1B2C3D4E5F60";
  // The second entry's id, 4294967295, is the largest that fits 32 bits. The table of bad listings
  // refuses the next number up.
  ASSERT_EQ(entries.size(), 2U);
  EXPECT_EQ(entries[0], (UsbDeviceEntry{sha256sum(serial), 7}));
  // No SerialNumber: an empty key, no digest of the empty string.
  EXPECT_EQ(entries[1], (UsbDeviceEntry{"", 4294967295U}));
  EXPECT_EQ(usb_device_key(serial), usb_device_key(std::string(serial)));
  // The digest covers the bytes of the string, so a serial with a letter outside ASCII must reach
  // the hash unaltered.
  EXPECT_EQ(usb_device_key("ü-serial"), sha256sum("ü-serial"));
}

// A reply with no DeviceList key counts as an empty list and not as an error. A DeviceList of the
// wrong type is refused, as the list_not_array row shows.
TEST(UsbMuxListing, WithoutDeviceListIsEmpty) {
  auto devices =
      decode_list_devices_response(parse("<dict><key>MessageType</key><string>Result</string><key>Number</key>"
                                         "<integer>0</integer></dict>"));
  ASSERT_TRUE(devices);
  EXPECT_TRUE(devices->empty());
}

struct BadListing {
  std::string name;
  std::string xml;
  std::string reason;
};

// GoogleTest finds this function by argument-dependent lookup and prints the row's name; without
// it a failure would show the struct as raw bytes.
void PrintTo(const BadListing& c, std::ostream* out) { *out << c.name; }

class UsbMuxBadListing : public ::testing::TestWithParam<BadListing> {};

// parse throws on bad XML, so a row that reaches the decoder is a well-formed property list and
// the error is the decoder's own. The duplicate rows also show that the parser lets repeated keys
// through for the decoder to refuse.
TEST_P(UsbMuxBadListing, Fails) {
  auto devices = decode_list_devices_response(parse(GetParam().xml));
  ASSERT_FALSE(devices);
  EXPECT_EQ(devices.error().message, GetParam().reason);
}

// A valid Properties block for rows whose fault lies elsewhere, so that a missing block cannot be
// the reason they fail.
const std::string usb_properties = "<key>Properties</key><dict><key>ConnectionType</key><string>USB</string></dict>";

// The id 4294967296 is 2^32, one more than 32 bits can hold, and it gives the same message as a
// negative id or a string. The lambda turns row names into test names, so they must be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsbMuxBadListing,
    ::testing::Values(
        BadListing{"root_not_dict", "<array/>", "the reply is not a dictionary"},
        BadListing{"list_not_array", "<dict><key>DeviceList</key><dict/></dict>", "\"DeviceList\" is not an array"},
        BadListing{"entry_not_dict", "<dict><key>DeviceList</key><array><string/></array></dict>",
                   "a DeviceList entry is not a dictionary"},
        BadListing{"no_device_id",
                   "<dict><key>DeviceList</key><array><dict>" + usb_properties + "</dict></array></dict>",
                   "a DeviceList entry has no \"DeviceID\""},
        BadListing{"no_properties",
                   "<dict><key>DeviceList</key><array><dict><key>DeviceID</key><integer>1</integer></dict></array>"
                   "</dict>",
                   "a DeviceList entry has no \"Properties\""},
        BadListing{"device_id_too_large",
                   "<dict><key>DeviceList</key><array><dict><key>DeviceID</key><integer>4294967296</integer>" +
                       usb_properties + "</dict></array></dict>",
                   "\"DeviceID\" is not an unsigned 32-bit integer"},
        BadListing{"device_id_negative",
                   "<dict><key>DeviceList</key><array><dict><key>DeviceID</key><integer>-1</integer>" + usb_properties +
                       "</dict></array></dict>",
                   "\"DeviceID\" is not an unsigned 32-bit integer"},
        BadListing{"device_id_string",
                   "<dict><key>DeviceList</key><array><dict><key>DeviceID</key><string>1</string>" + usb_properties +
                       "</dict></array></dict>",
                   "\"DeviceID\" is not an unsigned 32-bit integer"},
        BadListing{"connection_type_integer",
                   "<dict><key>DeviceList</key><array><dict><key>DeviceID</key><integer>1</integer><key>Properties"
                   "</key><dict><key>ConnectionType</key><integer>1</integer></dict></dict></array></dict>",
                   "\"ConnectionType\" is not a string"},
        BadListing{"duplicate_serial",
                   "<dict><key>DeviceList</key><array><dict><key>DeviceID</key><integer>1</integer><key>Properties"
                   "</key><dict><key>SerialNumber</key><string>A</string><key>SerialNumber</key><string>B</string>"
                   "</dict></dict></array></dict>",
                   "duplicate key \"SerialNumber\""},
        BadListing{"duplicate_device_list", "<dict><key>DeviceList</key><array/><key>DeviceList</key><array/></dict>",
                   "duplicate key \"DeviceList\""}),
    [](const auto& info) { return info.param.name; });

struct ResultCase {
  std::string name;
  std::string xml;
  std::optional<std::uint32_t> number; // nullopt: fails with `reason`
  std::string reason;
};

void PrintTo(const ResultCase& c, std::ostream* out) { *out << c.name; }

class UsbMuxResult : public ::testing::TestWithParam<ResultCase> {};

TEST_P(UsbMuxResult, ReadsNumber) {
  auto number = decode_result_response(parse(GetParam().xml));
  // A row with a number must decode to it, and then its reason is not looked at; a row without one
  // must fail with exactly that reason.
  if (GetParam().number) {
    ASSERT_TRUE(number) << number.error().message;
    EXPECT_EQ(*number, *GetParam().number);
  } else {
    ASSERT_FALSE(number);
    EXPECT_EQ(number.error().message, GetParam().reason);
  }
}

// A missing Number reads as 0, the same as an explicit 0, but the string "0" is refused. A
// repeated Number is refused too, even though its first value alone would decode.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsbMuxResult,
    ::testing::Values(
        ResultCase{"zero",
                   "<dict><key>MessageType</key><string>Result</string><key>Number</key><integer>0</integer>"
                   "</dict>",
                   0U, ""},
        ResultCase{"three", "<dict><key>Number</key><integer>3</integer></dict>", 3U, ""},
        ResultCase{"missing", "<dict><key>MessageType</key><string>Result</string></dict>", 0U, ""},
        ResultCase{"string", "<dict><key>Number</key><string>0</string></dict>", std::nullopt,
                   "\"Number\" is not an unsigned 32-bit integer"},
        ResultCase{"duplicate",
                   "<dict><key>Number</key><integer>0</integer><key>Number</key><integer>3</integer>"
                   "</dict>",
                   std::nullopt, "duplicate key \"Number\""},
        ResultCase{"not_dict", "<string>Result</string>", std::nullopt, "the reply is not a dictionary"}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace tessaline::usb
