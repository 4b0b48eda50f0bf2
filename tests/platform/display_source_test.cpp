/*
 * Checks how display records in JSON become a RawDisplaySnapshot, first by parsing literal text
 * and then by reading files through the display sources. The parser tests compare whole snapshots
 * or error messages, so the member path in a message is held fixed as well. The file tests mostly
 * keep one source alive while its scratch file is written, rewritten or removed, and look at what
 * the next read returns. The last tests check that readers of one path share its records and that
 * an environment variable can choose the file.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/display_source.hpp"
#include "platform/linux/json_display_source.hpp"
#include "platform/raw_display_json.hpp"

namespace tessaline::platform {
namespace {

TEST(RawDisplaysJson, ReadsEveryMember) {
  const auto snapshot = parse_raw_displays_json(R"({
    "display_config": [
      {"source_name": "\\\\.\\DISPLAY1", "target_name": {"friendly_name": "F\u00fcr", "device_path": "P"},
       "adapter_path": "A", "target_id": 4294967295},
      {"target_id": 0}
    ],
    "monitors": [
      {"info": {"rect": {"left": -2147483648, "top": -1, "right": 2147483647, "bottom": 2}, "flags": 3,
                "device": "\\\\.\\DISPLAY1"},
       "devices": [{"state_flags": 1, "device_string": "S\ud83d\udda5", "device_id": "I"}, {"state_flags": 0}],
       "dpi": {"x": 144, "y": 120}},
      {"info": null, "dpi": null}
    ]})");
  ASSERT_TRUE(snapshot.has_value()) << snapshot.error().message;
  RawDisplaySnapshot expected;
  // In the second path the omitted source name, target name and adapter path stay nullopt, so they
  // can be told from empty strings.
  expected.display_config = std::vector<RawDisplayPath>{
      {u"\\\\.\\DISPLAY1", RawTargetName{u"F\u00fcr", u"P"}, u"A", 4294967295u},
      {std::nullopt, std::nullopt, std::nullopt, 0},
  };
  RawMonitor first;
  first.info = RawMonitorInfo{INT32_MIN, -1, INT32_MAX, 2, 3, u"\\\\.\\DISPLAY1"};
  first.devices = {{1, u"S\U0001F5A5", u"I"}, {0, u"", u""}};
  first.dpi = RawDpi{144, 120};
  expected.monitors = {first, RawMonitor{}};
  EXPECT_EQ(*snapshot, expected);
}

TEST(RawDisplaysJson, WithoutDisplayConfigTheQueryCountsAsFailed) {
  const auto absent = parse_raw_displays_json(R"({"monitors": []})");
  const auto null = parse_raw_displays_json(R"({"display_config": null, "monitors": []})");
  const auto empty = parse_raw_displays_json(R"({"display_config": [], "monitors": []})");
  ASSERT_TRUE(absent && null && empty);
  // An absent and a null display_config both give nullopt, while an empty array gives a list with
  // no paths, so a failed query stays distinct from one that found nothing.
  EXPECT_FALSE(absent->display_config.has_value());
  EXPECT_FALSE(null->display_config.has_value());
  EXPECT_TRUE(empty->display_config.has_value());
}

TEST(RawDisplaysJson, RefusesMalformedRecordsNamingTheMember) {
  // The bad numbers lie one past the range, 2147483648 for signed and 4294967296 for unsigned, or
  // are a fraction or a negative. Indexes in a message count from zero, so a fault in the second
  // monitor is reported under monitors[1].
  const std::pair<const char*, const char*> cases[] = {
      {R"({})", "display records: monitors: missing"},
      {R"([])", "display records: the document: expected an object"},
      {R"({"monitors": {}})", "display records: monitors: expected an array"},
      {R"({"monitors": [], "extra": 1})", "display records: the document: unknown member \"extra\""},
      {R"({"monitors": [{"info": {"device": "D"}}]})", "display records: monitors[0].info.rect: missing"},
      {R"({"monitors": [{"info": {"rect": {"left": 0, "top": 0, "right": 1, "bottom": 1}}}]})",
       "display records: monitors[0].info.device: missing"},
      {R"({"monitors": [{"info": {"rect": {"left": 2147483648, "top": 0, "right": 1, "bottom": 1}, "device": ""}}]})",
       "display records: monitors[0].info.rect.left: expected a signed 32-bit integer"},
      {R"({"monitors": [{"info": {"rect": {"left": 1.5, "top": 0, "right": 1, "bottom": 1}, "device": ""}}]})",
       "display records: monitors[0].info.rect.left: expected a signed 32-bit integer"},
      {R"({"monitors": [{"dpi": {"x": -1, "y": 96}}]})",
       "display records: monitors[0].dpi.x: expected an unsigned 32-bit integer"},
      {R"({"monitors": [{"dpi": {"x": 96}}]})", "display records: monitors[0].dpi.y: missing"},
      {R"({"monitors": [{}, {"devices": [{"state_flags": 1, "device_id": 5}]}]})",
       "display records: monitors[1].devices[0].device_id: expected a string"},
      {R"({"monitors": [{"devices": [{"device_id": "x"}]}]})",
       "display records: monitors[0].devices[0].state_flags: missing"},
      {R"({"monitors": [{"Info": null}]})", "display records: monitors[0]: unknown member \"Info\""},
      {R"({"display_config": [{"target_id": 4294967296}], "monitors": []})",
       "display records: display_config[0].target_id: expected an unsigned 32-bit integer"},
      {R"({"display_config": [{"target_name": {"friendly": "x"}, "target_id": 1}], "monitors": []})",
       "display records: display_config[0].target_name: unknown member \"friendly\""},
  };
  for (const auto& [text, message] : cases) {
    const auto snapshot = parse_raw_displays_json(text);
    ASSERT_FALSE(snapshot.has_value()) << text;
    EXPECT_EQ(snapshot.error().message, message);
  }
}

TEST(RawDisplaysJson, RefusesTextThatIsNotJson) {
  // The byte 0xff cannot occur in UTF-8, so the last text fails although its brackets and quotes
  // match.
  for (const char* text : {"", "{", "{\"monitors\": [}", "{\"monitors\": []} trailing", "{\"monitors\": [\"\xff\"]}"}) {
    const auto snapshot = parse_raw_displays_json(text);
    ASSERT_FALSE(snapshot.has_value()) << text;
    EXPECT_TRUE(snapshot.error().message.starts_with("display records: not valid JSON: ")) << snapshot.error().message;
  }
}

// Picks a path in the temporary folder without creating the file, so a test can start from a
// missing one, and removes the file at the end. Removing one that is already gone is no error.
class ScratchFile {
public:
  ScratchFile() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() / ("tessaline-displays-" + std::to_string(random()) + ".json");
  }
  ~ScratchFile() { std::filesystem::remove(path_); }
  // The temporary stream closes at the end of the statement, so a read that follows sees the full
  // text. Binary mode keeps the byte count equal to the string's length, which the size
  // comparisons further down depend on.
  void write(const std::string& text) const { std::ofstream(path_, std::ios::binary | std::ios::trunc) << text; }
  const std::filesystem::path& path() const { return path_; }

private:
  std::filesystem::path path_;
};

TEST(JsonDisplaySource, WithoutAFileTheDesktopIsOnePrimaryFullHdMonitor) {
  const auto snapshot = linux_desktop::make_json_display_source(std::nullopt)->read_displays();
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(*snapshot, default_raw_displays());
  ASSERT_EQ(snapshot->monitors.size(), 1u);
  const RawMonitorInfo& info = *snapshot->monitors[0].info;
  EXPECT_EQ(info.right - info.left, 1920);
  EXPECT_EQ(info.bottom - info.top, 1080);
  EXPECT_EQ(info.flags & kMonitorInfoPrimary, kMonitorInfoPrimary);
  EXPECT_EQ(snapshot->monitors[0].dpi, (RawDpi{96, 96}));
}

TEST(JsonDisplaySource, ReadsTheFileAfreshAtEveryCall) {
  ScratchFile file;
  const auto source = linux_desktop::make_json_display_source(file.path());
  // The source is made before the file exists, and this failure must not stick: the next read has
  // to find the file.
  const auto missing = source->read_displays();
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "could not open display records " + file.path().string());

  file.write(R"({"monitors": [{"dpi": {"x": 120, "y": 120}}]})");
  const auto first = source->read_displays();
  ASSERT_TRUE(first.has_value()) << first.error().message;
  ASSERT_EQ(first->monitors.size(), 1u);

  file.write(R"({"monitors": [{}, {}]})");
  const auto second = source->read_displays();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->monitors.size(), 2u);

  file.write(R"({"monitors": 3})");
  const auto broken = source->read_displays();
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().message, "display records: monitors: expected an array (" + file.path().string() + ")");
}

// A file written long enough ago is trusted to its identity; changing it in a way that keeps that identity is
// the one thing the source cannot see, which is how this shows the parse is not repeated.
TEST(JsonDisplaySource, ParsesAgainOnlyWhenTheFileTimeOrSizeChanges) {
  ScratchFile file;
  const auto source = linux_desktop::make_json_display_source(file.path());
  file.write("{}");
  const auto an_hour_ago = std::filesystem::last_write_time(file.path()) - std::chrono::hours(1);
  // Writing sets the file's time to now, so the chosen time has to be set after it.
  const auto write_at = [&](const std::string& text, std::filesystem::file_time_type when) {
    file.write(text);
    std::filesystem::last_write_time(file.path(), when);
  };
  const auto monitors = [&] {
    const auto snapshot = source->read_displays();
    return snapshot ? static_cast<int>(snapshot->monitors.size()) : -1;
  };

  // Four spaces pad the 18 characters of this record to 22, the length of the two-monitor text
  // written next. JSON allows blanks after the document.
  write_at(R"({"monitors": [{}]}    )", an_hour_ago);
  EXPECT_EQ(monitors(), 1);
  write_at(R"({"monitors": [{}, {}]})", an_hour_ago); // same size, same time: the cached list stands
  EXPECT_EQ(monitors(), 1);
  write_at(R"({"monitors": [{}, {}]})", an_hour_ago + std::chrono::seconds(1));
  EXPECT_EQ(monitors(), 2);
  // The time stays and the size grows from 22 to 26 bytes, so size alone must trigger a parse.
  write_at(R"({"monitors": [{}, {}, {}]})", an_hour_ago + std::chrono::seconds(1));
  EXPECT_EQ(monitors(), 3);
  std::filesystem::remove(file.path());
  EXPECT_EQ(monitors(), -1);
  write_at(R"({"monitors": [{}, {}, {}]})", an_hour_ago + std::chrono::seconds(1));
  EXPECT_EQ(monitors(), 3);
}

TEST(JsonDisplaySource, VirtualScreenFollowsARewrittenFileAtOnce) {
  ScratchFile file;
  const auto screen = linux_desktop::virtual_screen_from(file.path());
  const std::string primary = R"({"info": {"rect": {"left": 0, "top": 0, "right": 1920, "bottom": 1080}, "flags": 1,
                                           "device": "\\\\.\\DISPLAY1"}})";
  const std::string second = R"({"info": {"rect": {"left": 1920, "top": 0, "right": 4480, "bottom": 1440},
                                          "flags": 0, "device": "\\\\.\\DISPLAY2"}})";
  file.write(R"({"monitors": [)" + primary + "]}");
  EXPECT_EQ(screen(), (DesktopRect{0, 0, 1920, 1080}));
  EXPECT_EQ(screen(), (DesktopRect{0, 0, 1920, 1080}));
  file.write(R"({"monitors": [)" + primary + ", " + second + "]}");
  // The result is the box around both monitors: the second starts at 1920 and ends at 4480, and
  // its height of 1440 exceeds the first's 1080.
  EXPECT_EQ(screen(), (DesktopRect{0, 0, 4480, 1440}));
  std::filesystem::remove(file.path());
  EXPECT_EQ(screen(), std::nullopt);
}

// The receiver reads the displays when told they changed, and the desktop asks for the virtual screen on every
// sample: both go through one parse of the file, so what the one read is what the other sees.
TEST(JsonDisplaySource, OneFileIsReadOnceForTheWholeProcess) {
  ScratchFile file;
  file.write(R"({"monitors": [{}]})");
  const auto records = linux_desktop::shared_display_records(file.path());
  // Asking again for the same path must yield an equal handle, and asking for no file a different
  // one.
  EXPECT_EQ(linux_desktop::shared_display_records(file.path()), records);
  EXPECT_NE(linux_desktop::shared_display_records(std::nullopt), records);
  // The count is taken before the source reads, and the test never reads through records itself,
  // so a higher count means the source went through them.
  const auto before = records->parses();
  const auto read = linux_desktop::make_json_display_source(file.path())->read_displays();
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_GT(records->parses(), before) << "the source's read is the shared file's";
}

TEST(DisplaySource, TessalineDisplaysNamesTheRecordsFile) {
  ScratchFile file;
  file.write(R"({"monitors": [{}, {}, {}]})");
  ASSERT_EQ(setenv("TESSALINE_DISPLAYS", file.path().c_str(), 1), 0);
  const auto named = make_display_source()->read_displays();
  ASSERT_EQ(setenv("TESSALINE_DISPLAYS", "", 1), 0);
  const auto empty = make_display_source()->read_displays();
  // The variable belongs to the whole process, so it is cleared before the results are checked,
  // where a failed ASSERT would return early and leave it to later tests.
  unsetenv("TESSALINE_DISPLAYS");
  ASSERT_TRUE(named.has_value()) << named.error().message;
  EXPECT_EQ(named->monitors.size(), 3u);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, default_raw_displays());
}

} // namespace
} // namespace tessaline::platform
