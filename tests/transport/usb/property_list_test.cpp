#include "transport/usb/property_list.hpp"

#include <gtest/gtest.h>

#include "tests/transport/usb/usb_test_support.hpp"

namespace tessaline::usb {
namespace {

using testing::bytes_of;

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
  std::optional<std::string> duplicate;
};

void PrintTo(const DuplicateCase& c, std::ostream* out) { *out << c.name; }

class XmlDuplicateKeys : public ::testing::TestWithParam<DuplicateCase> {};

TEST_P(XmlDuplicateKeys, AreFoundThoughTheLibraryMergesThem) {
  const auto& c = GetParam();
  auto document = parse_property_list(bytes_of(xml_document(c.inner)));
  ASSERT_TRUE(document) << document.error().message;
  EXPECT_EQ(document->duplicate_key, c.duplicate);
}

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
  ASSERT_EQ(testing::text_of(binary_bytes).substr(0, 8), "bplist00");

  auto from_binary = parse_property_list(binary_bytes);
  auto from_xml = parse_property_list(testing::read_file(testing::fixture("device_list.xml")));
  ASSERT_TRUE(from_binary);
  ASSERT_TRUE(from_xml);
  EXPECT_EQ(from_binary->root, from_xml->root);
  EXPECT_FALSE(from_binary->duplicate_key);
  const PlistValue* list = find_entry(*from_binary->root.as_dict(), "DeviceList");
  ASSERT_NE(list, nullptr);
  ASSERT_NE(list->as_array(), nullptr);
  EXPECT_EQ(list->as_array()->size(), 4U);
}

TEST(PropertyListParse, RefusesWhatIsNoPropertyList) {
  const std::vector<std::string> bodies{"hello", "bplist00", "bplist00 not really binary at all......",
                                        "<plist version=\"1.0\"><dict><key>A</key>", "<plist><!-- unclosed"};
  for (const auto& body : bodies) {
    auto document = parse_property_list(bytes_of(body));
    ASSERT_FALSE(document) << body;
    EXPECT_EQ(document.error().message, "invalid plist");
  }
  EXPECT_FALSE(parse_property_list({}));
}

TEST(PropertyListParse, RefusesNestingBeyondTheLimit) {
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

TEST(PropertyListWrite, XmlFormIsIndentedWithTabsInKeyOrder) {
  PlistDict inner;
  inner.push_back({"Z", plist_integer(1)});
  PlistDict root;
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
