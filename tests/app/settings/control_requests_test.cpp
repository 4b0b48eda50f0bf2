/*
 * Checks how a command becomes a request file in the control inbox and when the receiver's window
 * is woken for it. write_control_command stamps the command with a clock, names the file after the
 * time, the process and a sequence number, and moves it into place;
 * write_control_command_and_notify also posts a message for some commands. The fixture gives its
 * tests a private home in which the inbox does not exist yet. The sequence number belongs to the
 * process and runs on from test to test, so tests read it with peek_control_sequence instead of
 * assuming a start.
 */
#include "app/settings/control_requests.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/file_replace.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/scratch_environment.hpp"
#include "tests/support/window_stand_in.hpp"

namespace tessaline::settings {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace records::command;

// The expected JSON below repeats this time as plain digits, in milliseconds and once in seconds,
// so a change here has to be made there too.
constexpr std::int64_t new_year_2026_ms = 1'767'225'600'000;

// A wall clock standing at one time, with a counter that reads `counter` or cannot be read at all.
class StillClock final : public Clock {
public:
  StillClock(std::int64_t unix_millis, std::optional<std::int64_t> counter) : millis_(unix_millis), counter_(counter) {}
  std::int64_t unix_millis() const override { return millis_; }
  std::chrono::steady_clock::time_point steady_now() const override { return {}; }
  // A counter that cannot be read looks like 0 here. try_performance_counter is the call that
  // keeps "unreadable" apart from a real 0.
  std::int64_t performance_counter() const override { return counter_.value_or(0); }
  std::optional<std::int64_t> try_performance_counter() const override { return counter_; }

private:
  std::int64_t millis_;
  std::optional<std::int64_t> counter_;
};

std::vector<fs::path> files_in(const fs::path& folder) {
  std::vector<fs::path> names;
  std::error_code error;
  // With the error code given, a folder that does not exist yields an empty list instead of an
  // exception, so tests may ask before the inbox is made.
  for (const auto& entry : fs::directory_iterator(folder, error))
    names.push_back(entry.path().filename());
  // Directory order is unspecified. Sorting by name lets callers compare against a list in the
  // order written.
  std::sort(names.begin(), names.end());
  return names;
}

struct NameParts {
  std::string time;
  std::string process;
  std::string sequence;
};

// Splits a request name into its zero-padded numbers, kept as text so the padding is checked too.
// The widths hold the largest 64-bit value (20 digits) and the largest 32-bit one (10 digits), and
// equal widths make sorting by text the same as sorting by number. It returns a value, so a bad
// name is reported with ADD_FAILURE, ASSERT being limited to void functions.
NameParts parts_of(const fs::path& name) {
  static const std::regex shape(R"(^(\d{20})-(\d{10})-(\d{20})\.json$)");
  std::smatch match;
  const std::string text = name.filename().string();
  if (!std::regex_match(text, match, shape)) {
    ADD_FAILURE() << text << " is no request file name";
    return {};
  }
  return {match[1], match[2], match[3]};
}

class ControlRequestsTest : public ::testing::Test {
protected:
  fs::path control() const { return session.home() / ".tessaline" / "control"; }

  testing::PrivateSession session;
};

TEST_F(ControlRequestsTest, RequestsOfOneMillisecondGetNamesOfTheirOwnInTheOrderWritten) {
  ManualClock clock(new_year_2026_ms);
  // Looked up without drawing a number, so this is the one the first write below will get.
  const std::uint64_t first = peek_control_sequence();
  std::vector<fs::path> written;
  for (int i = 0; i < 3; ++i) {
    // The manual clock is not advanced between writes, so the three names share their time part
    // and differ by sequence number alone.
    auto request = write_control_command(Rescan{}, {.clock = &clock});
    ASSERT_TRUE(request) << request.error().message;
    written.push_back(request->path.filename());
    EXPECT_EQ(request->path.parent_path(), control());
  }
  EXPECT_EQ(files_in(control()), written) << "three files, and their names sort in the order written";
  for (std::size_t i = 0; i < written.size(); ++i) {
    const auto parts = parts_of(written[i]);
    // 1767225600000 has 13 digits, so the name starts with seven zeros: 00000001767225600000.
    EXPECT_EQ(parts.time, fmt::format("{:020}", new_year_2026_ms));
    EXPECT_EQ(parts.process, fmt::format("{:010}", ::getpid()));
    EXPECT_EQ(parts.sequence, fmt::format("{:020}", first + i));
  }

  // Another process writing in the same millisecond: its name differs in the process part.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child starts with a copy of the parent's sequence counter, so the process part has to keep
  // its name apart from the parent's. It leaves through _exit, which skips destructors and exit
  // handlers; otherwise it could clean up the session folder the parent still uses.
  if (child == 0)
    ::_exit(write_control_command(Rescan{}, {.clock = &clock}) ? 0 : 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto all = files_in(control());
  ASSERT_EQ(all.size(), 4u);
  std::vector<std::string> processes;
  for (const auto& name : all)
    processes.push_back(parts_of(name).process);
  EXPECT_EQ(std::count(processes.begin(), processes.end(), fmt::format("{:010}", child)), 1);
  EXPECT_EQ(std::count(processes.begin(), processes.end(), fmt::format("{:010}", ::getpid())), 3);
}

TEST_F(ControlRequestsTest, TheFileIsTheCompactRequestAndNamesNoCounterItCouldNotRead) {
  struct Case {
    records::ControlCommand command;
    std::optional<std::int64_t> counter;
    std::string expected;
  };
  // The comparison is byte for byte, so field order and the absence of spaces count. A command
  // without data is a bare string, one with data an object keyed by its name, and an unreadable
  // counter leaves its field out instead of writing null.
  const std::vector<Case> cases = {
      {SelectForRevision{"a\"b\\c", 7}, 42,
       R"({"requested_at_unix_ms":1767225600000,"performance_counter":42,)"
       R"("command":{"SelectForRevision":{"id":"a\"b\\c","connection_revision":7}}})"},
      {Rescan{}, 42, R"({"requested_at_unix_ms":1767225600000,"performance_counter":42,"command":"Rescan"})"},
      {PublishUpdateState{{records::CurrentUpdateState{1'767'225'600}}}, 42,
       R"({"requested_at_unix_ms":1767225600000,"performance_counter":42,)"
       R"("command":{"PublishUpdateState":{"state":{"Current":{"checked_at_unix_secs":1767225600}}}}})"},
      {Rescan{}, std::nullopt, R"({"requested_at_unix_ms":1767225600000,"command":"Rescan"})"},
  };
  for (const auto& c : cases) {
    const StillClock clock(new_year_2026_ms, c.counter);
    auto written = write_control_command(c.command, {.clock = &clock});
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(testing::read_bytes(written->path), c.expected);
    // The caller gets the same stamp that went into the file, including the missing counter.
    EXPECT_EQ(written->time, (records::RequestTime{1'767'225'600'000u, c.counter}));
  }
}

// Every command the settings program sends reads back, in the receiver's own reader, as the request it wrote.
TEST_F(ControlRequestsTest, EveryCommandTheSettingsWindowSendsReadsBackInTheReceiver) {
  records::UpdateInfo offer;
  offer.version = "2.1.0";
  offer.download_url = "https://download.example/tessaline-2.1.0";
  // The first revision is the largest unsigned 64-bit value, which would come back changed if it
  // passed through a double or a signed number. The ids carry an apostrophe, a non-ASCII letter,
  // and the characters # and :, none of which may be altered on the way.
  const std::vector<records::ControlCommand> commands = {
      SelectForRevision{"wifi:Ann's iPad", 18446744073709551615u},
      CancelPending{"usb:1", 3},
      DisconnectForRevision{4},
      ForgetForRevision{5},
      Rescan{},
      RefreshDiscoveryForRevision{6},
      RetryTransportsForRevision{7},
      ConfirmPairingForAttempt{"attempt-\u00e9"},
      CancelPairingForAttempt{"attempt-2"},
      ForgetDevice{"ble-id:bluetoothle#00:11"},
      PublishUpdateState{{records::CurrentUpdateState{1}}},
      PublishUpdateState{{records::AvailableUpdateState{2, offer}}},
  };
  ManualClock clock(new_year_2026_ms);
  for (const auto& command : commands) {
    // Moves the time part of the name on for each command, so the file name can be checked against
    // its own stamp.
    clock.advance(1ms);
    auto written = write_control_command(command, {.clock = &clock});
    ASSERT_TRUE(written) << written.error().message;
    auto read = records::parse_command_envelope(testing::read_bytes(written->path));
    ASSERT_TRUE(read) << read.error().message << " in " << testing::read_bytes(written->path);
    EXPECT_EQ(*read, (records::ControlRequest{written->time, command}));
    // Nothing has moved the clock since the write, so reading it again must give the same stamp.
    EXPECT_EQ(written->time, records::RequestTime::now(clock)) << "the time of the clock it was stamped by";
    EXPECT_TRUE(
        written->path.filename().string().starts_with(fmt::format("{:020}-", written->time.requested_at_unix_ms)));
  }
  EXPECT_EQ(files_in(control()).size(), commands.size());
}

TEST_F(ControlRequestsTest, OnlyRescanAndRefreshDiscoveryWakeTheReceiver) {
  testing::WindowStandIn receiver(receiver_listener_window_class);
  struct Case {
    records::ControlCommand command;
    // How many messages this command adds, not the running total.
    std::size_t messages;
  };
  const std::vector<Case> cases = {
      {Rescan{}, 1},
      {RefreshDiscoveryForRevision{9}, 1},
      {RetryTransportsForRevision{9}, 0},
      {SelectForRevision{"wifi:a", 9}, 0},
      {ConfirmPairingForAttempt{"attempt"}, 0},
  };
  std::size_t expected = 0;
  for (const auto& c : cases) {
    auto written = write_control_command_and_notify(c.command);
    ASSERT_TRUE(written) << written.error().message;
    // Asks for one message more than is due, so that a surplus one can show in the count. The
    // totals run 1, 2, 2, 2, 2 through the cases.
    expected += c.messages;
    // The post is made before the call returns; nothing is left to wait for.
    EXPECT_EQ(receiver.received(expected + 1, 0ms), expected) << records::control_command_name(c.command);
  }
  // Both waking commands post the same message, so it does not tell which request was written;
  // that is in the file.
  for (const auto& message : receiver.messages())
    EXPECT_EQ(message, (testing::WindowStandIn::Message{0x8005, 0, 0}));

  notify_receiver_control();
  EXPECT_EQ(receiver.received(expected + 2, 0ms), expected + 1) << "one message, and no request file";
  EXPECT_EQ(files_in(control()).size(), cases.size());
}

TEST_F(ControlRequestsTest, AFailedWritePostsNothingAndAMissingReceiverIsNoFailure) {
  {
    testing::WindowStandIn receiver(receiver_listener_window_class);
    fs::create_directories(control().parent_path());
    // A plain file sits at the inbox path, so no request can be placed below it and the write
    // fails before any message is due.
    testing::write_bytes(control(), "a file where the inbox should be");
    auto written = write_control_command_and_notify(Rescan{});
    ASSERT_FALSE(written);
    EXPECT_FALSE(written.error().message.empty());
    EXPECT_EQ(receiver.received(1, 0ms), 0u);
    // Frees the path again; the write after the block needs to create the folder there.
    fs::remove(control());
  }
  // No receiver runs: the request stays for it, and nothing is reported.
  auto written = write_control_command_and_notify(Rescan{});
  ASSERT_TRUE(written) << written.error().message;
  notify_receiver_control();
  EXPECT_EQ(files_in(control()), std::vector<fs::path>{written->path.filename()});
}

TEST_F(ControlRequestsTest, WithoutAHomeFolderNothingIsWrittenAndNobodyWoken) {
  testing::WindowStandIn receiver(receiver_listener_window_class);
  const std::uint64_t sequence = peek_control_sequence();
  {
    // Both variables are removed, so neither can supply a home folder.
    testing::ScopedEnvironment no_profile("USERPROFILE", std::nullopt);
    testing::ScopedEnvironment no_home("HOME", std::nullopt);
    // Rescan would wake the receiver after a successful write and DisconnectForRevision would not;
    // here both must fail with the same error and post nothing.
    for (const records::ControlCommand& command : {records::ControlCommand{Rescan{}}, {DisconnectForRevision{1}}}) {
      auto written = write_control_command_and_notify(command);
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error().message, "could not resolve the Tessaline data directory");
    }
    // The lower call takes a request that is already stamped, and it reports the missing folder in
    // the same words.
    auto request = write_control_request({records::RequestTime{1, std::nullopt}, Rescan{}});
    ASSERT_FALSE(request);
    EXPECT_EQ(request.error().message, "could not resolve the Tessaline data directory");
  }
  EXPECT_EQ(receiver.received(1, 0ms), 0u);
  EXPECT_FALSE(fs::exists(session.home() / ".tessaline"));
  EXPECT_EQ(peek_control_sequence(), sequence) << "a request that could not be placed draws no number";
}

TEST_F(ControlRequestsTest, TheFirstRequestOfAFreshProfileMakesThePrivateInbox) {
  ASSERT_FALSE(fs::exists(session.home() / ".tessaline"));
  auto written = write_control_command(Rescan{});
  ASSERT_TRUE(written) << written.error().message;
  for (const auto& folder : {session.home() / ".tessaline", control()}) {
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0) << folder;
    // The mask drops the file type bits and leaves the permissions. 0700 gives the owner full
    // access and others none, for the data folder as well as the inbox inside it.
    EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
  }
  EXPECT_EQ(files_in(control()).size(), 1u);
}

// A target held by another program: busy failures are tried again after 5, 15 and 45 ms, others end the write at
// once; either way no temporary file is left.
TEST_F(ControlRequestsTest, ABusyTargetIsTriedFourTimesAndLeavesNothingBehind) {
  using platform::FileFailure;
  using platform::FileFailureKind;
  struct Case {
    FileFailureKind kind;
    std::string message;
    std::vector<std::chrono::milliseconds> sleeps;
  };
  const std::vector<Case> cases = {
      {FileFailureKind::sharing_violation, "The process cannot access the file (os error 32)", {5ms, 15ms, 45ms}},
      {FileFailureKind::access_denied, "Permission denied (os error 13)", {5ms, 15ms, 45ms}},
      {FileFailureKind::other, "No space left on device (os error 28)", {}},
  };
  for (const auto& c : cases) {
    int moves = 0;
    // Counts the attempts and fails each of them, so the write runs through its whole retry
    // schedule.
    platform::set_move_fault([&](const fs::path&, const fs::path&) -> std::optional<FileFailure> {
      ++moves;
      return FileFailure{c.message, c.kind};
    });
    std::vector<std::chrono::milliseconds> slept;
    // The delays are recorded instead of slept, so the test takes no real time and can compare the
    // exact schedule.
    auto written =
        write_control_command(Rescan{}, {.sleep = [&](std::chrono::milliseconds delay) { slept.push_back(delay); }});
    // Removed before the assertions, since one that fails leaves the test while the fault still
    // refers to the local counter.
    platform::set_move_fault(nullptr);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, c.message);
    EXPECT_EQ(slept, c.sleeps);
    // One move comes before the first delay, so three delays mean four moves, and a failure that
    // is not retried means one.
    EXPECT_EQ(moves, static_cast<int>(c.sleeps.size()) + 1);
    // The message is built when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(files_in(control()).empty()) << files_in(control()).front();
  }

  // The same target free again after two busy moves: the request is in place after two sleeps.
  int moves = 0;
  platform::set_move_fault([&](const fs::path&, const fs::path&) -> std::optional<FileFailure> {
    // Moves one and two fail as busy; on the third the fault returns nullopt and the real move
    // goes ahead, so the 45 ms delay is never reached.
    return ++moves <= 2
               ? std::optional<FileFailure>(FileFailure{"busy (os error 32)", FileFailureKind::sharing_violation})
               : std::nullopt;
  });
  std::vector<std::chrono::milliseconds> slept;
  auto written =
      write_control_command(Rescan{}, {.sleep = [&](std::chrono::milliseconds delay) { slept.push_back(delay); }});
  platform::set_move_fault(nullptr);
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(slept, (std::vector<std::chrono::milliseconds>{5ms, 15ms}));
  EXPECT_EQ(files_in(control()), std::vector<fs::path>{written->path.filename()});
}

} // namespace
} // namespace tessaline::settings
