/*
 * Checks parse_property_list and the two property list writers on byte buffers. The input is XML
 * text, binary objects encoded by hand, or files written by external programs. One parameterised
 * suite compares the duplicate_key that a successful parse reports; another expects refusal with
 * the message "invalid plist". Hand-made binary input goes through binary_plist, which adds the
 * header, offset table and trailer, so its callers supply just the object bytes. The nesting limit
 * is tested in both formats at max_plist_depth, which is accepted, and one level deeper, which is
 * refused.
 */
#include "transport/usb/property_list.hpp"

#include <gtest/gtest.h>

#include "tests/transport/usb/usb_test_support.hpp"

namespace tessaline::usb {
namespace {

using testing::bytes_of;

// The wrapper is also the expected output in XmlFormIsIndentedWithTabsInKeyOrder, which compares
// whole strings. A change to the header or to the newlines around `inner` therefore changes what
// the writer has to emit.
std::string xml_document(std::string_view inner) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n" +
         std::string(inner) + "\n</plist>\n";
}

struct DuplicateCase {
  std::string name;
  std::string inner;
  // Holds the key in decoded form, or nullopt when no dictionary repeats a key.
  std::optional<std::string> duplicate;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DuplicateCase.
void PrintTo(const DuplicateCase& c, std::ostream* out) { *out << c.name; }

class XmlDuplicateKeys : public ::testing::TestWithParam<DuplicateCase> {};

TEST_P(XmlDuplicateKeys, AreFoundThoughTheLibraryMergesThem) {
  const auto& c = GetParam();
  auto document = parse_property_list(bytes_of(xml_document(c.inner)));
  ASSERT_TRUE(document) << document.error().message;
  // A repeated key does not fail the parse: the document is returned and names the key beside its
  // root.
  EXPECT_EQ(document->duplicate_key, c.duplicate);
}

// Keys are compared after decoding: &#x41; is 65, the letter A, so it repeats a plain A, and a
// </key> inside CDATA is text that does not close the element. Repeats count within one
// dictionary. In after_nested_dict the inner dictionary ends and the second A must still be
// matched against the outer keys seen before it.
INSTANTIATE_TEST_SUITE_P(
    Cases, XmlDuplicateKeys,
    ::testing::Values(
        DuplicateCase{"none", "<dict><key>A</key><integer>1</integer><key>B</key><integer>2</integer></dict>",
                      std::nullopt},
        DuplicateCase{"root", "<dict><key>Number</key><integer>1</integer><key>Number</key><integer>2</integer></dict>",
                      "Number"},
        DuplicateCase{"entities", "<dict><key>a&amp;b</key><true/><key>a&#38;b</key><false/></dict>", "a&b"},
        DuplicateCase{"hex_entity", "<dict><key>&#x41;</key><true/><key>A</key><false/></dict>", "A"},
        DuplicateCase{"cdata", "<dict><key><![CDATA[x</key>]]></key><true/><key>x&lt;/key&gt;</key><true/></dict>",
                      "x</key>"},
        DuplicateCase{"sibling_dicts",
                      "<array><dict><key>A</key><true/></dict><dict><key>A</key><true/></dict></array>", std::nullopt},
        DuplicateCase{"nested_dict_does_not_count",
                      "<dict><key>A</key><dict><key>A</key><true/></dict><key>B</key><true/></dict>", std::nullopt},
        DuplicateCase{"after_nested_dict",
                      "<dict><key>A</key><dict><key>B</key><true/></dict><key>A</key><true/></dict>", "A"},
        DuplicateCase{"inside_array",
                      "<dict><key>L</key><array><dict><key>S</key><string/><key>S</key><string/></dict></array></dict>",
                      "S"},
        DuplicateCase{"empty_dict_element", "<dict><key>A</key><dict/><key>B</key><array/><key>A</key><true/></dict>",
                      "A"},
        DuplicateCase{"comment_ignored", "<dict><!-- <key>A</key> --><key>A</key><true/></dict>", std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(BinaryPropertyList, RepeatedKeyIsReported) {
  testing::TempDir dir;
  const auto path = dir.path() / "duplicate.bplist";
  // The script receives the output path as its argument and the file is read straight afterwards,
  // so python3 must be runnable where the tests run.
  testing::run_program({"python3", testing::fixture("duplicate_key_bplist.py").string(), path.string()});
  auto document = parse_property_list(testing::read_file(path));
  ASSERT_TRUE(document) << document.error().message;
  EXPECT_EQ(document->duplicate_key, std::optional<std::string>("Number"));
}

TEST(BinaryPropertyList, ReadsWhatPlistutilWrites) {
  testing::TempDir dir;
  const auto binary = dir.path() / "device_list.bplist";
  testing::run_program(
      {"plistutil", "-i", testing::fixture("device_list.xml").string(), "-o", binary.string(), "-f", "bin"});
  const auto binary_bytes = testing::read_file(binary);
  // Proves that the binary reader is what gets tested. If the tool had written XML, both parses
  // below would take the same path and their equality would say nothing.
  ASSERT_EQ(testing::text_of(binary_bytes).substr(0, 8), "bplist00");

  auto from_binary = parse_property_list(binary_bytes);
  auto from_xml = parse_property_list(testing::read_file(testing::fixture("device_list.xml")));
  ASSERT_TRUE(from_binary);
  ASSERT_TRUE(from_xml);
  EXPECT_EQ(from_binary->root, from_xml->root);
  EXPECT_FALSE(from_binary->duplicate_key);
  const PlistValue* list = find_entry(*from_binary->root.as_dict(), "DeviceList");
  // These two checks are ASSERTs because the lines after them dereference the pointers.
  ASSERT_NE(list, nullptr);
  ASSERT_NE(list->as_array(), nullptr);
  EXPECT_EQ(list->as_array()->size(), 4U);
}

TEST(PropertyListParse, RefusesWhatIsNoPropertyList) {
  // The bodies break at different points: no known format, a binary header with nothing behind it,
  // a header followed by text where the table and trailer belong, and XML cut off inside a
  // dictionary or a comment.
  const std::vector<std::string> bodies{"hello", "bplist00", "bplist00 not really binary at all......",
                                        "<plist version=\"1.0\"><dict><key>A</key>", "<plist><!-- unclosed"};
  for (const auto& body : bodies) {
    auto document = parse_property_list(bytes_of(body));
    ASSERT_FALSE(document) << body;
    EXPECT_EQ(document.error().message, "invalid plist");
  }
  // Empty input is an error, not an empty document.
  EXPECT_FALSE(parse_property_list({}));
}

TEST(PropertyListParse, RefusesNestingBeyondTheLimit) {
  // Depth counts the arrays themselves: 2 gives <array><array></array></array>, with nothing in
  // the innermost one.
  auto nested = [](std::size_t depth) {
    std::string inner;
    for (std::size_t level = 0; level < depth; ++level)
      inner += "<array>";
    for (std::size_t level = 0; level < depth; ++level)
      inner += "</array>";
    return bytes_of(xml_document(inner));
  };
  EXPECT_TRUE(parse_property_list(nested(max_plist_depth)));
  EXPECT_FALSE(parse_property_list(nested(max_plist_depth + 1)));
}

// A binary property list from its objects, each already encoded: one-byte references, two-byte offsets, the first
// object at the top.
std::vector<std::uint8_t> binary_plist(const std::vector<std::vector<std::uint8_t>>& objects) {
  std::vector<std::uint8_t> body = bytes_of("bplist00");
  std::vector<std::size_t> offsets;
  for (const auto& object : objects) {
    // Offsets count from the start of the buffer, including the eight header bytes, so the first
    // object is at 8. For the single object {0xA1, 0} the table then starts at 10 and the whole
    // list is 8 + 2 + 2 + 32 = 44 bytes.
    offsets.push_back(body.size());
    body.insert(body.end(), object.begin(), object.end());
  }
  const std::size_t table = body.size();
  for (const auto offset : offsets) {
    // High byte first: offset 300 is stored as 0x01, 0x2C. Two bytes hold offsets up to 65535,
    // which bounds the total size of the objects passed in.
    body.push_back(static_cast<std::uint8_t>(offset >> 8));
    body.push_back(static_cast<std::uint8_t>(offset));
  }
  // The last two bytes give the offset width and the reference width. They must agree with the two
  // bytes pushed per offset above and with the one-byte references inside the objects.
  const std::vector<std::uint8_t> trailer = {0, 0, 0, 0, 0, 0, 2, 1};
  body.insert(body.end(), trailer.begin(), trailer.end());
  // Object count, index of the top object and table position, each as eight big-endian bytes,
  // complete the 32-byte trailer.
  for (const std::uint64_t field : {std::uint64_t{objects.size()}, std::uint64_t{0}, std::uint64_t{table}}) {
    for (int shift = 56; shift >= 0; shift -= 8)
      body.push_back(static_cast<std::uint8_t>(field >> shift));
  }
  return body;
}

// `levels` arrays, each naming the next one twice, then an integer: the expanded tree doubles at every level.
std::vector<std::uint8_t> shared_arrays(std::size_t levels) {
  std::vector<std::vector<std::uint8_t>> objects;
  for (std::size_t level = 0; level < levels; ++level) {
    const auto next = static_cast<std::uint8_t>(level + 1);
    // The low half of 0xA2 is the element count, and both references name the object that follows.
    // Three levels make four objects that expand to 2 * 2 * 2 = 8 integers.
    objects.push_back({0xA2, next, next});
  }
  objects.push_back({0x10, 0x01});
  return binary_plist(objects);
}

// A chain in which each array holds the next object and the last one holds a plain value.
// References are one byte, so `depth` must not exceed 255; at 256 the last reference would wrap to
// 0 and name the top array again.
std::vector<std::uint8_t> nested_binary_arrays(std::size_t depth) {
  std::vector<std::vector<std::uint8_t>> objects;
  for (std::size_t level = 0; level < depth; ++level)
    objects.push_back({0xA1, static_cast<std::uint8_t>(level + 1)});
  objects.push_back({0x09});
  return binary_plist(objects);
}

// The zero byte is pushed separately because a string literal converted to std::string_view ends
// at its first NUL.
std::vector<std::uint8_t> with_nul(std::string_view before, std::string_view after) {
  auto bytes = bytes_of(before);
  bytes.push_back(0);
  const auto rest = bytes_of(after);
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  return bytes;
}

struct RefusedBody {
  std::string name;
  std::vector<std::uint8_t> body;
};

void PrintTo(const RefusedBody& c, std::ostream* out) { *out << c.name; }

class RefusedBodies : public ::testing::TestWithParam<RefusedBody> {};

// Each of these once crashed, hung or fooled the reader; every one is "invalid plist" now.
TEST_P(RefusedBodies, AreAnInvalidPlist) {
  auto document = parse_property_list(GetParam().body);
  ASSERT_FALSE(document);
  EXPECT_EQ(document.error().message, "invalid plist");
}

// Valid on its own, as TakesWhatXmlAllowsAfterTheRoot shows, so the cases that append to it are
// refused for what follows the root.
const std::string result_dict = "<dict><key>MessageType</key><string>Result</string></dict>";

// In the binary cases the low half of the first byte is a length: 0x63 announces three UTF-16
// units (a, NUL, b), and {0xD1, 1, 2} is a dictionary of one pair with its key in object 1 and its
// value in object 2. The self reference makes object 0 its own element; reference 5 points outside
// a table of one object.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedBodies,
    ::testing::Values(
        RefusedBody{"xml_string_with_nul", with_nul("<string>a", "b</string>")},
        RefusedBody{"xml_key_with_nul", with_nul("<plist><dict><key>a", "b</key><true/></dict></plist>")},
        RefusedBody{"binary_utf16_string_with_nul", binary_plist({{0x63, 0, 'a', 0, 0, 0, 'b'}})},
        RefusedBody{"binary_ascii_string_with_nul", binary_plist({{0x53, 'a', 0, 'b'}})},
        RefusedBody{"binary_utf16_key_with_nul", binary_plist({{0xD1, 1, 2}, {0x62, 0, 'k', 0, 0}, {0x09}})},
        RefusedBody{"binary_ascii_key_with_nul", binary_plist({{0xD1, 1, 2}, {0x52, 'k', 0}, {0x09}})},
        RefusedBody{"binary_self_reference", binary_plist({{0xA1, 0}})},
        RefusedBody{"binary_reference_past_the_table", binary_plist({{0xA1, 5}})},
        RefusedBody{"binary_shared_references", shared_arrays(40)},
        RefusedBody{"binary_nesting_beyond_the_limit", nested_binary_arrays(max_plist_depth + 1)},
        RefusedBody{"xml_second_document", bytes_of(xml_document(result_dict) + xml_document(result_dict))},
        RefusedBody{"xml_junk_after_root", bytes_of(xml_document(result_dict) + "junk")},
        RefusedBody{"xml_element_after_root", bytes_of(xml_document(result_dict) + "<true/>")},
        RefusedBody{"xml_bare_root_then_more", bytes_of("<string>a</string><string>b</string>")}),
    [](const auto& info) { return info.param.name; });

TEST(PropertyListParse, TakesWhatXmlAllowsAfterTheRoot) {
  auto document =
      parse_property_list(bytes_of(xml_document(result_dict) + "<!-- sent by the service -->\n<?done?>\r\n"));
  ASSERT_TRUE(document) << document.error().message;
  // The trailing comment, processing instruction and line breaks must leave the root unchanged.
  EXPECT_EQ(document->root, plist_dict({{"MessageType", plist_string("Result")}}));
}

TEST(PropertyListParse, BinaryStringsAndSharedObjectsWithinTheLimits) {
  // "aé" as UTF-16, and a key shared by two dictionaries as writers that unique their objects do.
  auto text = parse_property_list(binary_plist({{0x62, 0, 'a', 0, 0xE9}}));
  ASSERT_TRUE(text) << text.error().message;
  // The unit 0x00E9 becomes the two UTF-8 bytes C3 A9.
  EXPECT_EQ(text->root, plist_string("a\xC3\xA9"));

  // Sharing in itself is allowed: 11 objects expand here to 2^10 = 1024 integers. The refused case
  // with 40 levels would expand to 2^40.
  auto shared = parse_property_list(shared_arrays(10));
  ASSERT_TRUE(shared) << shared.error().message;
  EXPECT_NE(shared->root.as_array(), nullptr);
  EXPECT_TRUE(parse_property_list(nested_binary_arrays(max_plist_depth)));
}

TEST(PropertyListWrite, XmlFormIsIndentedWithTabsInKeyOrder) {
  PlistDict inner;
  inner.push_back({"Z", plist_integer(1)});
  PlistDict root;
  // B goes in before A, and the expected text keeps that order: keys are written as inserted, not
  // sorted.
  root.push_back({"B", plist_string("x & y")});
  root.push_back({"A", plist_dict(std::move(inner))});
  auto xml = write_xml_property_list(plist_dict(std::move(root)));
  ASSERT_TRUE(xml);
  EXPECT_EQ(*xml, xml_document("<dict>\n"
                               "\t<key>B</key>\n"
                               "\t<string>x &amp; y</string>\n"
                               "\t<key>A</key>\n"
                               "\t<dict>\n"
                               "\t\t<key>Z</key>\n"
                               "\t\t<integer>1</integer>\n"
                               "\t</dict>\n"
                               "</dict>"));
}

TEST(PropertyListWrite, BinaryFormReadsBackTheSame) {
  PlistDict root;
  // The values sit at edges: bytes 0 and 255, an integer of 2^32 that no longer fits 32 bits, and
  // a string outside ASCII.
  root.push_back({"Data", PlistValue{PlistData{0, 1, 255}}});
  root.push_back({"Flag", PlistValue{true}});
  root.push_back({"Items", plist_array({plist_integer(4294967296ULL), plist_string("ü")})});
  const PlistValue value = plist_dict(std::move(root));
  auto bytes = write_binary_property_list(value);
  ASSERT_TRUE(bytes);
  auto back = parse_property_list(*bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->root, value);
}

} // namespace
} // namespace tessaline::usb
