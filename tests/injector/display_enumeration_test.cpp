#include "injector/display_enumeration.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display_fixture.hpp"
#include "injector/display_keys.hpp"

namespace tessaline::injector {
namespace {

const std::string kGuid = "{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";

DisplayEntry entry(std::string key, std::string name, std::optional<std::string> alias, std::int32_t x, std::int32_t y,
                   std::int32_t width, std::int32_t height, std::uint32_t dpi, bool confirmed, bool primary) {
  return DisplayEntry{std::move(key), std::move(name), std::move(alias), x, y, width, height, dpi, dpi,
                      confirmed,      primary};
}

struct EnumerationCase {
  const char* fixture;
  std::vector<DisplayEntry> expected;
};

std::vector<EnumerationCase> enumeration_cases() {
  const std::string dell = R"(\\?\DISPLAY#DELA0B6#5&2f5c3b2&0&UID4352#)" + kGuid;
  const std::string lg = R"(\\?\DISPLAY#GSM5B7F#5&2f5c3b2&0&UID4353#)" + kGuid;
  const std::string benq = R"(\\?\DISPLAY#BNQ7F5C#5&2f5c3b2&0&UID4354#)" + kGuid;
  const std::string nvidia = R"(\\?\pci#ven_10de&dev_2484#4&2b1a5e0&0&0019#{5b45201d-f2f2-4f3b-85bb-30ff1f953599})";
  const std::string intel = R"(\\?\pci#ven_8086&dev_4680#3&11583659&0&10#{5b45201d-f2f2-4f3b-85bb-30ff1f953599})";
  const std::string same = R"(gdi-monitor:\\?\DISPLAY#SAM0F9E#4&1&0&UID1#)" + kGuid;
  const std::string twin = R"(\\?\DISPLAY#TWN0001#1&1&0&UID9#)" + kGuid + R"(#target:9#adapter:\\?\pci#ven_1002#a)";
  const std::string eizo = R"(\\?\DISPLAY#ENC2740#2#)" + kGuid;
  const std::string nec = R"(\\?\DISPLAY#NEC6A1#4#)" + kGuid;
  const std::string nec_adapter = R"(\\?\pci#ven_10de#a)";
  return {
      {"config_paths.json",
       {
           // Confirmed path with an adapter: adapter form, source form as alias; the friendly name wins.
           entry(dell + "#target:4352#adapter:" + nvidia, "DELL U2720Q (primary)",
                 dell + R"(#target:4352#source:\\.\DISPLAY1)", 0, 0, 2560, 1440, 144, true, true),
           // Device id of another monitor: not confirmed, so no alias; the inactive device's name stands in.
           entry(benq + "#target:4354#adapter:" + intel, "BenQ PD2700U", std::nullopt, -1920, 0, 1920, 1080, 96, false,
                 false),
           // No device path: the interface path key stands; half a DPI answer counts as none.
           entry(R"(gdi-monitor:\\?\DISPLAY#APPAE3A#5&2f5c3b2&0&UID4355#)" + kGuid, "Studio Display", std::nullopt, 0,
                 1440, 1920, 1080, 96, false, false),
           // Neither path nor interface id: the configuration's forms are built from an empty device path.
           entry("#target:7#adapter:" + intel, "Display 4", std::nullopt, 1920, 1440, 1920, 1080, 120, false, false),
           // Confirmed but the adapter name failed: source form as key, no alias.
           entry(lg + R"(#target:4353#source:\\.\DISPLAY2)", "LG HDR 4K", std::nullopt, 2560, 0, 1920, 1080, 96, true,
                 false),
       }},
      {"no_display_config.json",
       {
           entry(R"(gdi-monitor:\\?\DISPLAY#DEL4321#5&1a2b&0&UID4353#)" + kGuid, "Display 1 (primary)", std::nullopt, 0,
                 0, 1920, 1080, 120, false, true),
           entry(R"(\\.\DISPLAY3)", "Display 2", std::nullopt, -1280, 0, 1280, 1024, 96, false, false),
           entry(R"(\\.\DISPLAY2)", "LG ULTRAGEAR", std::nullopt, 1920, 0, 1920, 1080, 96, false, false),
           entry(R"(\\.\DISPLAY4)", "ASUS PA278", std::nullopt, 3840, 0, 2560, 1440, 96, false, false),
       }},
      {"duplicate_keys.json",
       {
           entry(same + "@0,0", "Display 1 (primary)", std::nullopt, 0, 0, 1920, 1080, 96, false, true),
           entry(twin + "@0,1080", "Twin", std::nullopt, 0, 1080, 1920, 1080, 96, false, false),
           entry(same + "@1920,0", "Display 3", std::nullopt, 1920, 0, 1920, 1080, 96, false, false),
           entry(same + "@1920,0#2", "Display 4", std::nullopt, 1920, 0, 1920, 1080, 96, false, false),
           entry(twin + "@1920,1080", "Twin", std::nullopt, 1920, 1080, 1920, 1080, 96, false, false),
           entry(R"(\\.\DISPLAY4)", "Display 6", std::nullopt, 3840, 0, 1920, 1080, 96, false, false),
       }},
      {"cloned_outputs.json",
       {
           entry(eizo + "#target:2#adapter:" + nec_adapter, "EIZO CS2740 (primary)",
                 eizo + R"(#target:2#source:\\.\DISPLAY1)", 0, 0, 1920, 1200, 96, true, true),
           entry(nec + "#target:4#adapter:" + nec_adapter, "NEC PA271", nec + R"(#target:4#source:\\.\DISPLAY2)", 1920,
                 0, 2560, 1440, 96, true, false),
       }},
  };
}

TEST(ListDisplays, FromFixtures) {
  for (const EnumerationCase& c : enumeration_cases()) {
    SCOPED_TRACE(c.fixture);
    EXPECT_EQ(list_displays(load_display_fixture(c.fixture)), c.expected);
  }
}

TEST(ListDisplays, KeysStayUniqueAndIdentityIgnoresTheUniqueSuffix) {
  const auto displays = list_displays(load_display_fixture("duplicate_keys.json"));
  for (std::size_t i = 0; i < displays.size(); ++i) {
    for (std::size_t j = i + 1; j < displays.size(); ++j)
      EXPECT_NE(displays[i].key, displays[j].key);
  }
  const std::string twin = R"(\\?\DISPLAY#TWN0001#1&1&0&UID9#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}#target:9)";
  EXPECT_EQ(display_key_identity(displays[1].key), twin);
  EXPECT_EQ(display_key_identity(displays[4].key), twin);
  EXPECT_EQ(display_key_identity(displays[0].key), std::nullopt); // "gdi-monitor:" form
}

TEST(DisplayConfigMap, ClonedOutputsKeepOneEntryPerSource) {
  const auto snapshot = load_display_fixture("cloned_outputs.json");
  const DisplayConfigMap map = build_display_config_map(*snapshot.display_config);
  ASSERT_EQ(map.size(), 2u); // paths without a readable, non-empty source or target name are left out
  // A generic friendly name gives way to a specific one; a specific one keeps its place.
  EXPECT_EQ(map.at(R"(\\.\DISPLAY1)").friendly_name, "EIZO CS2740");
  EXPECT_EQ(map.at(R"(\\.\DISPLAY1)").target_id, 2u);
  EXPECT_EQ(map.at(R"(\\.\DISPLAY2)").friendly_name, "NEC PA271");
  EXPECT_EQ(map.at(R"(\\.\DISPLAY2)").adapter_path, R"(\\?\PCI#VEN_10DE#A)");
}

TEST(DisplayConfigMap, FieldsAreReadToTheirCapacity) {
  platform::RawDisplayPath path;
  path.source_name = u"\\\\.\\DISPLAY1" + std::u16string(20, u' ') + u"X"; // X is unit 33: beyond the name
  path.target_name = platform::RawTargetName{std::u16string(64, u'n') + u"cut", std::u16string(u"P\0garbage", 9)};
  path.target_id = 3;
  const DisplayConfigMap map = build_display_config_map(std::vector{path});
  ASSERT_EQ(map.count(R"(\\.\DISPLAY1)"), 1u);
  EXPECT_EQ(map.at(R"(\\.\DISPLAY1)").friendly_name, std::string(64, 'n'));
  EXPECT_EQ(map.at(R"(\\.\DISPLAY1)").device_path, "P");
  EXPECT_EQ(map.at(R"(\\.\DISPLAY1)").adapter_path, "");
}

TEST(ListDisplays, DefaultDesktopIsOnePrimaryFullHdDisplay) {
  EXPECT_EQ(
      list_displays(platform::default_raw_displays()),
      std::vector{entry(R"(\\.\DISPLAY1)", "Display 1 (primary)", std::nullopt, 0, 0, 1920, 1080, 96, false, true)});
}

class BrokenSource final : public platform::DisplaySource {
public:
  Result<platform::RawDisplaySnapshot> read_displays() override { return fail("display records: not valid JSON"); }
};

TEST(ListDisplays, AnUnreadableSourceGivesNoDisplays) {
  BrokenSource source;
  EXPECT_TRUE(list_displays(source).empty());
}

} // namespace
} // namespace tessaline::injector
