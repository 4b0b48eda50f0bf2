#include "app/logging/log_file.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include "app/logging/area_tag.hpp"
#include "app/logging/start_logging.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::logging {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const fs::path& path, std::string_view content) { std::ofstream(path, std::ios::binary) << content; }

// "a", two-byte characters, "z": 3 MiB whose last 2 MiB start on a continuation byte, which must be dropped.
std::string oversized_text() {
  std::string text = "a";
  while (text.size() < 3 * 1024 * 1024 - 1)
    text += "\xC3\xA9";
  return text + "z";
}

class LogFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    folder_ = scratch_.path();
    log_ = folder_ / "tessaline.log";
  }

  std::unique_ptr<LogFile> open() {
    auto file = open_log_file(log_, clock_, [this](std::string_view message, std::string_view error) {
      problems_.push_back(std::string(message) + ": " + std::string(error));
    });
    EXPECT_TRUE(file) << (file ? "" : file.error().message);
    return file ? std::move(*file) : nullptr;
  }

  testing::ScratchFolder scratch_;
  fs::path folder_;
  fs::path log_;
  ManualClock clock_;
  std::vector<std::string> problems_;
};

TEST_F(LogFileTest, NamesItsThreeFilesBesideEachOther) {
  EXPECT_EQ(log_file_path(std::nullopt), std::nullopt);
  EXPECT_EQ(log_file_path(fs::path("/data")), fs::path("/data/tessaline.log"));
  EXPECT_EQ(log_lock_path("/data/tessaline.log"), fs::path("/data/tessaline.log.lock"));
  EXPECT_EQ(log_backup_path("/data/tessaline.log"), fs::path("/data/tessaline.log.old"));
}

TEST_F(LogFileTest, OpeningTrimsOversizedLogAndBackupToTheirNewestTextOnACharacterBoundary) {
  const std::string text = oversized_text();
  write_file(log_, text);
  write_file(log_backup_path(log_), text);
  auto file = open();
  ASSERT_TRUE(file);
  const std::string expected = text.substr(text.size() - log_size_limit + 1);
  ASSERT_EQ(static_cast<unsigned char>(text[text.size() - log_size_limit]), 0xA9);
  EXPECT_EQ(read_file(log_), expected);
  EXPECT_EQ(read_file(log_backup_path(log_)), expected);
  EXPECT_EQ(file->bytes_written(), expected.size());
  EXPECT_TRUE(fs::exists(log_lock_path(log_)));
}

TEST_F(LogFileTest, ARecordThatWouldOverflowMovesTheLogToTheBackup) {
  auto file = open();
  const std::string first(log_size_limit - 10, 'x');
  EXPECT_EQ(file->write_text(first), first.size());
  EXPECT_EQ(file->write_text("0123456789"), 10u); // exactly fills the limit
  EXPECT_EQ(file->bytes_written(), log_size_limit);
  EXPECT_EQ(file->write_text("next\n"), 5u);
  EXPECT_EQ(read_file(log_), "next\n");
  EXPECT_EQ(read_file(log_backup_path(log_)), first + "0123456789");
  EXPECT_TRUE(problems_.empty());
}

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The log tells whose iPad connected when: its folder and every file of it are the user's alone.
TEST_F(LogFileTest, ANewLogItsFolderLockAndBackupAreTheOwnersAlone) {
  log_ = folder_ / "data" / "tessaline.log";
  auto file = open();
  ASSERT_TRUE(file);
  file->write_text(std::string(log_size_limit, 'x'));
  file->write_text("next\n"); // moves the full log to the backup
  ASSERT_EQ(read_file(log_), "next\n");
  EXPECT_EQ(mode_of(folder_ / "data"), 0700u);
  EXPECT_EQ(mode_of(log_), 0600u);
  EXPECT_EQ(mode_of(log_lock_path(log_)), 0600u);
  EXPECT_EQ(mode_of(log_backup_path(log_)), 0600u);
}

TEST_F(LogFileTest, ARecordThatCanNeverFitIsCutAtACharacterAndMarked) {
  auto file = open();
  std::string record;
  while (record.size() < 3 * 1024 * 1024)
    record += "\xE2\x82\xAC"; // three-byte characters
  EXPECT_EQ(file->write_text(record), record.size());
  std::size_t cut = log_size_limit - log_truncation_marker.size();
  while ((static_cast<unsigned char>(record[cut]) & 0xC0) == 0x80)
    --cut;
  const std::string content = read_file(log_);
  EXPECT_EQ(content.size(), cut + 23);
  EXPECT_EQ(content, record.substr(0, cut) + "\n[log write truncated]\n");
  EXPECT_LE(content.size(), log_size_limit);
}

TEST_F(LogFileTest, ABackupNameTakenByAFolderPausesOutputAndRetriesAfterFiveSeconds) {
  auto file = open();
  const std::string big(log_size_limit - 100, 'x');
  file->write_text(big);
  fs::create_directory(log_backup_path(log_));

  file->write_text(std::string(200, 'y')); // rotation fails
  ASSERT_EQ(problems_.size(), 1u);
  EXPECT_TRUE(problems_[0].starts_with("file output paused; retry on new output after 5s: ")) << problems_[0];
  EXPECT_TRUE(file->paused());
  for (int i = 0; i < 7; ++i) {
    clock_.advance(std::chrono::milliseconds(700));
    EXPECT_EQ(file->write_text("dropped\n"), 8u);
  }
  EXPECT_EQ(file->dropped_writes(), 8u);
  EXPECT_EQ(read_file(log_), big);

  // The pause is over but the folder is still there: reopening is refused, reported no second time.
  clock_.advance(std::chrono::milliseconds(100));
  file->write_text("refused\n");
  EXPECT_EQ(problems_.size(), 1u);
  EXPECT_EQ(file->dropped_writes(), 9u);

  fs::remove(log_backup_path(log_));
  clock_.advance(log_pause);
  file->write_text(std::string(200, 'z'));
  EXPECT_FALSE(file->paused());
  EXPECT_EQ(file->dropped_writes(), 0u);
  // The notice still fitted into the old log; the record after it did not and rotated.
  EXPECT_EQ(read_file(log_backup_path(log_)), big + "[logging] retry after 9 dropped/partial writes\n");
  EXPECT_EQ(read_file(log_), std::string(200, 'z'));
}

TEST_F(LogFileTest, OneFailureAndSevenDroppedWritesAreCountedAsEight) {
  auto file = open();
  file->write_text(std::string(log_size_limit, 'x'));
  fs::create_directory(log_backup_path(log_));
  file->write_text("fails\n");
  for (int i = 0; i < 7; ++i)
    file->write_text("dropped\n");
  fs::remove(log_backup_path(log_));
  clock_.advance(log_pause);
  file->write_text("back\n");
  EXPECT_EQ(read_file(log_), "[logging] retry after 8 dropped/partial writes\nback\n");
}

TEST_F(LogFileTest, ABackupThatIsAFolderOrALinkIsRefusedWhenOpening) {
  fs::create_directory(log_backup_path(log_));
  auto refused = open_log_file(log_, clock_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "log backup is not a regular file");
  fs::remove(log_backup_path(log_));

  write_file(folder_ / "elsewhere", "keep me");
  fs::create_symlink(folder_ / "elsewhere", log_backup_path(log_));
  refused = open_log_file(log_, clock_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "log backup is not a regular file");
  EXPECT_EQ(read_file(folder_ / "elsewhere"), "keep me");
}

TEST_F(LogFileTest, EmptyWritesAndVectoredWrites) {
  auto file = open();
  EXPECT_EQ(file->write_text(""), 0u);
  const std::string a = "first\n", b = "second\n";
  const std::span<const char> slices[] = {{}, {a.data(), a.size()}, {b.data(), b.size()}};
  EXPECT_FALSE(file->is_write_vectored());
  EXPECT_EQ(file->write_vectored(slices), a.size());
  EXPECT_EQ(read_file(log_), "first\n");
}

TEST_F(LogFileTest, TheLockKeepsEveryOtherWriterOut) {
  auto file = open();
  auto second = open_log_file(log_, clock_);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, log_lock_path(log_).string() + " is in use by another process");

  // Another process asking for the same lock without waiting is turned away while the sink lives.
  const std::string probe = "flock --nonblock --exclusive " + log_lock_path(log_).string() + " true";
  EXPECT_NE(std::system(probe.c_str()), 0);
  file.reset();
  EXPECT_EQ(std::system(probe.c_str()), 0);
  EXPECT_TRUE(fs::exists(log_lock_path(log_)));
}

TEST_F(LogFileTest, ASecondReceiverLogsToStandardErrorAfterSayingWhy) {
  auto first = open();
  ::testing::internal::CaptureStderr();
  auto logger = start_logging(LogEnvironment{"info", "never"}, log_, clock_);
  logger->info(tagged(Area::usb, "still heard"));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(err.starts_with("[Tessaline logging] cannot open log; using stderr: " + log_lock_path(log_).string() +
                              " is in use by another process\n"))
      << err;
  EXPECT_NE(err.find("[usb] still heard"), std::string::npos) << err;
  spdlog::drop_all();
}

TEST_F(LogFileTest, TheLevelFilterComesFromTheEnvironmentAndLinesCarryAreaTags) {
  ::setenv(log_filter_variable, "warn", 1);
  auto environment = log_environment_from_process();
  ::unsetenv(log_filter_variable);
  EXPECT_EQ(environment.filter, "warn");
  EXPECT_EQ(log_environment_from_process().filter, "info");

  auto logger = start_logging(environment, log_, clock_);
  logger->info(tagged(Area::config, "hidden at warn"));
  spdlog::warn(tagged(Area::config, "repaired gamma"));
  logger->flush();
  const std::string content = read_file(log_);
  EXPECT_EQ(content.find("hidden at warn"), std::string::npos);
  EXPECT_NE(content.find(" warning [config] repaired gamma\n"), std::string::npos) << content;
  spdlog::drop_all();
  logger.reset(); // releases the log for the next start

  auto info_logger = start_logging(log_environment_from_process(), log_, clock_);
  info_logger->info(tagged(Area::wifi, "visible at info"));
  info_logger->debug("not at info");
  EXPECT_NE(read_file(log_).find("[wifi] visible at info"), std::string::npos);
  EXPECT_EQ(read_file(log_).find("not at info"), std::string::npos);
  spdlog::drop_all();
}

} // namespace
} // namespace tessaline::logging
