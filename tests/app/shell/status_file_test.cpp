#include "app/shell/status_file.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/child_process.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::shell {
namespace {

using namespace std::chrono_literals;

class StatusFileTest : public ::testing::Test {
protected:
  std::filesystem::path folder() const { return scratch.path() / ".tessaline"; }
  std::filesystem::path file() const { return folder() / "status.json"; }

  StatusWriter writer() {
    return StatusWriter(
        clock, records::UiLanguage::English, [this] { ++announcements; }, file());
  }
  // Whether the call wrote the file.
  bool write(StatusWriter& status_writer, bool again = false) {
    auto written = again ? status_writer.write_status_file_again(record) : status_writer.write_status_file(record);
    EXPECT_TRUE(written) << written.error().message;
    return written && written->has_value();
  }
  std::string updated_at() const {
    const std::string text = testing::read_bytes(file());
    const auto start = text.find("\"updated_at_unix_ms\":") + 21;
    return text.substr(start, text.find(',', start) - start);
  }

  testing::ScratchFolder scratch;
  ManualClock clock{1'700'000'000'000};
  records::StatusRecord record;
  int announcements = 0;
};

TEST_F(StatusFileTest, WritesWhenChangedOrEveryFourSecondsAndAnnouncesConnectedChanges) {
  auto status = writer();
  ASSERT_TRUE(write(status));
  EXPECT_EQ(announcements, 1) << "the first write of a run is announced even with nothing connected";
  EXPECT_EQ(updated_at(), "1700000000000");

  clock.advance(3999ms);
  EXPECT_FALSE(write(status));
  clock.advance(1ms);
  ASSERT_TRUE(write(status));
  EXPECT_EQ(updated_at(), "1700000004000");
  EXPECT_FALSE(write(status));

  record.usb_error = "usbmuxd is not running"; // a new label, not a new `connected`
  ASSERT_TRUE(write(status));
  EXPECT_EQ(announcements, 1);

  record.connection_state = records::ConnectionState::connected("Ann");
  record.connected = true;
  ASSERT_TRUE(write(status));
  EXPECT_EQ(announcements, 2);
  EXPECT_NE(testing::read_bytes(file()).find("\"connected\":true"), std::string::npos);
}

// The same record again costs no snapshot, but a transport notice shows for a time: the same record carrying one
// is written again the moment the notice has gone, though no refresh is due then.
TEST_F(StatusFileTest, AnUnchangedRecordIsWrittenAgainWhenItsNoticeExpires) {
  record.transport_notice = records::TransportNoticeKind{records::TransportNoticeKind::Kind::SwitchedToUsb, {}, {}};
  record.transport_notice_at_unix_ms = 1'700'000'000'000;
  auto status = writer();
  ASSERT_TRUE(write(status));
  for (int refresh = 1; refresh <= 3; ++refresh) {
    clock.advance(3999ms);
    EXPECT_FALSE(write(status));
    clock.advance(1ms);
    ASSERT_TRUE(write(status)) << "refresh " << refresh;
  }
  EXPECT_NE(testing::read_bytes(file()).find("\"transport_notice\":\"SwitchedToUsb\""), std::string::npos);
  clock.advance(3000ms); // 15 s after the notice: still shown
  EXPECT_FALSE(write(status));
  clock.advance(1ms);
  ASSERT_TRUE(write(status)) << "the notice's end is a change";
  EXPECT_NE(testing::read_bytes(file()).find("\"transport_notice\":null"), std::string::npos);
  clock.advance(1ms);
  EXPECT_FALSE(write(status));
}

// A refresh of an unchanged record writes the last text with only its time stamp new: byte for byte what a whole
// serialization of the record at that time gives, also when a peer's text looks like the stamp's key, and when
// the stamp grows by a digit.
TEST_F(StatusFileTest, ARefreshIsTheWholeTextWithTheNewTimeStamp) {
  record.connection_state = records::ConnectionState::connected("Ann");
  record.connected = true;
  record.device_name = "Ann's \"updated_at_unix_ms\":12, iPad";
  record.usb_error = "9";
  clock.set_unix_millis(9'999'998'000);
  auto status = writer();
  ASSERT_TRUE(write(status));
  const auto expected_at = [&](std::int64_t unix_ms) {
    return records::serialize_status_snapshot(
        records::build_status_snapshot(record, static_cast<std::uint64_t>(unix_ms), records::UiLanguage::English));
  };
  EXPECT_EQ(testing::read_bytes(file()), expected_at(9'999'998'000));
  for (int refresh = 1; refresh <= 2; ++refresh) {
    clock.advance(4000ms);
    ASSERT_TRUE(write(status, true)) << "refresh " << refresh;
    EXPECT_EQ(testing::read_bytes(file()), expected_at(9'999'998'000 + refresh * 4000)) << "refresh " << refresh;
  }
  EXPECT_EQ(updated_at(), "10000006000");
  record.usb_error = "10"; // a change after refreshes is serialized whole again
  ASSERT_TRUE(write(status));
  EXPECT_EQ(testing::read_bytes(file()), expected_at(10'000'006'000));
}

TEST_F(StatusFileTest, SignalStrengthWithinOneBandWritesNothing) {
  auto status = writer();
  record.discovered_devices = {records::DeviceEntry{"wifi:a", "Ann", -60, false, {}, {}, false, false}};
  ASSERT_TRUE(write(status));
  record.discovered_devices[0].rssi = -57;
  EXPECT_FALSE(write(status));
  record.discovered_devices[0].rssi = -56;
  EXPECT_FALSE(write(status));
  record.discovered_devices[0].rssi = -55;
  EXPECT_TRUE(write(status));
  EXPECT_NE(testing::read_bytes(file()).find("\"rssi\":-55"), std::string::npos);
}

// Makes replacing files in `folder` fail the way a reader holding the file makes it fail: with a permission error.
// Permissions do not bind the superuser, an append-only folder does.
void refuse_replacing(const std::filesystem::path& folder, bool refuse) {
  if (::geteuid() != 0) {
    ::chmod(folder.c_str(), refuse ? 0500 : 0700);
    return;
  }
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  int flags = 0;
  ASSERT_EQ(::ioctl(fd, FS_IOC_GETFLAGS, &flags), 0);
  flags = refuse ? (flags | FS_APPEND_FL) : (flags & ~FS_APPEND_FL);
  ASSERT_EQ(::ioctl(fd, FS_IOC_SETFLAGS, &flags), 0);
  ::close(fd);
}

TEST_F(StatusFileTest, ABusyFileIsSkippedAndWrittenAtTheNextCall) {
  auto status = writer();
  ASSERT_TRUE(write(status));
  refuse_replacing(folder(), true);
  record.usb_probing = true;
  EXPECT_FALSE(write(status));
  refuse_replacing(folder(), false);
  EXPECT_TRUE(write(status));
  EXPECT_NE(testing::read_bytes(file()).find("\"usb_probing\":true"), std::string::npos);
}

// Given as the same record as the last call, it is written only for the refresh; but a record whose write was held
// off was never taken in, so it is written at the next call however it is given.
TEST_F(StatusFileTest, TheSameRecordAgainWaitsForTheRefreshUnlessItsWriteWasHeldOff) {
  auto status = writer();
  ASSERT_TRUE(write(status));
  EXPECT_FALSE(write(status, true));
  clock.advance(3999ms);
  EXPECT_FALSE(write(status, true));
  clock.advance(1ms);
  ASSERT_TRUE(write(status, true));
  EXPECT_EQ(updated_at(), "1700000004000");

  refuse_replacing(folder(), true);
  record.usb_probing = true;
  EXPECT_FALSE(write(status));
  refuse_replacing(folder(), false);
  EXPECT_TRUE(write(status, true));
  EXPECT_NE(testing::read_bytes(file()).find("\"usb_probing\":true"), std::string::npos);
  EXPECT_FALSE(write(status, true));
}

TEST_F(StatusFileTest, TheDataFolderIsTheUsersAlone) {
  std::filesystem::create_directories(folder());
  ::chmod(folder().c_str(), 0755);
  auto status = writer();
  ASSERT_TRUE(write(status));
  struct stat info {};
  ASSERT_EQ(::stat(folder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(StatusFileTest, NoHomeFolderAndRemoval) {
  StatusWriter homeless(
      clock, records::UiLanguage::English, [] {}, std::nullopt);
  auto written = homeless.write_status_file(record);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "could not resolve home directory");

  testing::LogCapture log;
  auto status = writer();
  ASSERT_TRUE(write(status));
  status.remove_status_file();
  EXPECT_FALSE(std::filesystem::exists(file()));
  status.remove_status_file();
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(StatusFileTest, ThePathFollowsTheHomeFolder) {
  testing::ScopedEnvironment profile("USERPROFILE", std::nullopt);
  testing::ScopedEnvironment home("HOME", scratch.path().string());
  EXPECT_EQ(status_file_path(), file());
  testing::ScopedEnvironment no_home("HOME", std::nullopt);
  EXPECT_EQ(status_file_path(), std::nullopt);
}

// Python's own JSON reader sees every key, in order, with the type the settings window expects.
TEST_F(StatusFileTest, AnIndependentReaderSeesTheKeysInOrderWithTheirTypes) {
  record.connection_state = records::ConnectionState::connected("iPad16,5");
  record.connected = true;
  record.transport = records::TransportKind::Usb;
  record.surface_size = records::StatusSurfaceSize{1024, 768};
  record.discovered_devices = {records::DeviceEntry{"wifi:a", "Ann", -60, true, {}, {}, false, false}};
  record.device_info = protocol::DeviceInfo{"iPad16,5", 256, "18.1", 0.5f, true};
  record.update_state = records::PublishedUpdateState{records::AvailableUpdateState{7, {"1.0.0", "https://u"}}};
  records::set_usb_attachment(
      record, records::UsbAttachment{"usb-1", "usb:1", "Bob", false, records::WiredState::WaitingForApp});
  auto status = writer();
  ASSERT_TRUE(write(status));
  const char* check = R"PY(
import json, sys
d = json.loads(sys.stdin.buffer.read().decode('utf-8'))
keys = ["usbAttached","pending_device","usb_probing","updated_at_unix_ms","label","state","connection_revision",
        "connected","device_name","transport","usb_error","connection_error","connection_error_transport",
        "transport_notice","pairing_device","pairing_code","pairing_attempt_id","pairing_expires_at_unix_ms",
        "pairing_confirmed_on_windows","discovered_devices","wifi_available","wifi_access_denied",
        "wireless_device_id","paired_devices","forget_result","device_info","surface_size","pencil_input_received",
        "update_state"]
assert list(d) == keys, list(d)
assert isinstance(d["usbAttached"], dict) and d["usbAttached"]["state"] == "waitingForApp"
assert d["usb_probing"] is False and type(d["updated_at_unix_ms"]) is int
assert d["label"] == "Connected via USB \u2014 iPad Pro M4" and d["state"] == "connected"
assert d["connected"] is True and d["transport"] == "USB" and d["pending_device"] is None
assert d["surface_size"] == [1024.0, 768.0] and all(type(v) is float for v in d["surface_size"])
rows = d["discovered_devices"]
assert [list(r) for r in rows] == [["id","name","trusted","rssi","busy","wired"]], rows
assert d["device_info"] == {"modelIdentifier": "iPad16,5", "storageGB": 256, "osVersion": "18.1",
                            "batteryLevel": 0.5, "isCharging": True}
assert d["update_state"] == {"Available": {"checked_at_unix_secs": 7,
                             "update": {"version": "1.0.0", "download_url": "https://u"}}}
print("ok")
)PY";
  platform::ChildProcessOptions options;
  options.argv = {"python3", "-c", check};
  options.pipe_stdin = true;
  options.pipe_stdout = true;
  auto python = platform::ChildProcess::start(std::move(options));
  ASSERT_TRUE(python) << python.error().message;
  ASSERT_TRUE(python->write_stdin(testing::read_bytes(file())));
  python->close_stdin();
  EXPECT_EQ(python->read_stdout_to_end(std::chrono::seconds(20)).value(), "ok\n");
  EXPECT_EQ(python->wait(std::chrono::seconds(20)).value(), 0);
}

} // namespace
} // namespace tessaline::shell
