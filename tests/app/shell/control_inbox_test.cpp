/*
 * Exercises an inbox that receives commands as JSON files, taking at most one per poll. A test
 * puts files into a scratch data folder, either as control.json or under sortable names in the
 * control subfolder, and polls until nothing is left. A request is claimed under a .processing
 * name and is gone once taken; one that cannot be accepted is renamed to .invalid and reported as
 * an error. The inbox lives as long as the test, so failed tries add up across polls, and a manual
 * clock makes request ages exact.
 */
#include "app/shell/control_inbox.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/file_bytes.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::shell {
namespace {

namespace fs = std::filesystem;
using namespace records::command;

// Must equal the 1700000000000 written out in the raw JSON texts below, or those requests would
// get another age.
constexpr std::uint64_t now = 1'700'000'000'000;

class ControlInboxTest : public ::testing::Test {
protected:
  fs::path data() const { return scratch.path() / ".tessaline"; }
  fs::path folder() const { return data() / "control"; }

  void put(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  fs::path put_request(std::uint64_t at, std::uint64_t sequence, const records::ControlCommand& command,
                       std::optional<std::int64_t> counter = std::nullopt) {
    // The same time goes into the name, which decides the order, and into the text, from which the
    // request's time is read back.
    const fs::path path = folder() / records::control_request_file_name(at, 4242, sequence);
    put(path, records::serialize_command_envelope({records::RequestTime{at, counter}, command}));
    return path;
  }
  // The next command's name, "none", or "error: …".
  std::string next() {
    // Two layers are unwrapped: the outer one holds an error, the inner one is empty when there is
    // nothing to take.
    auto taken = inbox.poll_control_inbox();
    if (!taken)
      return "error: " + taken.error().message;
    if (!*taken)
      return "none";
    // Set only when a command was taken, so after "none" or an error it still holds the previous
    // request.
    last = **taken;
    return std::string(records::control_command_name((*taken)->command));
  }
  std::vector<std::string> names_in(const fs::path& path) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path))
      names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted to compare them with fixed
    // lists.
    std::ranges::sort(names);
    return names;
  }

  // The inbox is built from the clock and the scratch path, so both must be declared before it.
  testing::ScratchFolder scratch;
  ManualClock clock{static_cast<std::int64_t>(now)};
  ControlInbox inbox{clock, data()};
  std::optional<records::ControlRequest> last;
};

TEST_F(ControlInboxTest, NothingToTake) {
  EXPECT_EQ(next(), "none");
  // Without a data folder, polling succeeds with nothing to take; it is not an error.
  ControlInbox homeless(clock, std::nullopt);
  auto taken = homeless.poll_control_inbox();
  ASSERT_TRUE(taken);
  EXPECT_FALSE(*taken);
}

TEST_F(ControlInboxTest, TheSingleFileFirstThenTheFolderOldestFirst) {
  // Written out of order on purpose: the request from now - 20 comes first, then sequence 1 before
  // 2 at the same time. The single file wins over all three although it is the newest.
  put_request(now - 10, 2, ForgetDevice{"wifi:b"});
  put_request(now - 10, 1, SelectBluetoothDevice{"b"});
  put_request(now - 20, 0, DisconnectForRevision{3});
  put(data() / "control.json", R"({"requested_at_unix_ms":1700000000000,"command":"Rescan"})");
  put(folder() / "x.tmp", "{}");
  put(folder() / "y.invalid", "{}");
  EXPECT_EQ(next(), "Rescan");
  EXPECT_EQ(last->time, (records::RequestTime{now, std::nullopt}));
  EXPECT_EQ(next(), "DisconnectForRevision");
  EXPECT_EQ(last->command, records::ControlCommand{DisconnectForRevision{3}});
  EXPECT_EQ(next(), "SelectBluetoothDevice");
  EXPECT_EQ(next(), "ForgetDevice");
  EXPECT_EQ(next(), "none");
  EXPECT_EQ(names_in(folder()), (std::vector<std::string>{"x.tmp", "y.invalid"}));
  EXPECT_FALSE(fs::exists(data() / "control.json"));
}

TEST_F(ControlInboxTest, AClaimedRequestIsFinishedFirstAndItsNameListedOnce) {
  // As a receiver that stopped between claiming and finishing leaves it.
  const fs::path request = put_request(now, 0, Rescan{});
  put(fs::path(request).replace_extension(".processing"),
      records::serialize_command_envelope({records::RequestTime{now, std::nullopt}, CancelPairingForAttempt{"a"}}));
  EXPECT_EQ(next(), "CancelPairingForAttempt");
  EXPECT_EQ(next(), "Rescan");
  EXPECT_EQ(next(), "none");

  put(data() / "control.processing", R"({"requested_at_unix_ms":1700000000000,"command":"CancelPairing"})");
  EXPECT_EQ(next(), "CancelPairing");
  EXPECT_EQ(names_in(data()), (std::vector<std::string>{"control"}));
}

TEST_F(ControlInboxTest, RequestsOlderThanFiveMinutesAreDropped) {
  testing::LogCapture log;
  // The limit is inclusive: at 300000 ms the request is still taken, one millisecond more drops
  // it. A dropped request counts as "none", leaves a warning, and its file is removed.
  put_request(now - 300000, 0, Rescan{});
  EXPECT_EQ(next(), "Rescan");
  put_request(now - 300001, 1, Rescan{});
  EXPECT_EQ(next(), "none");
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"warning [control] ignored a stale Settings command"}));
  EXPECT_TRUE(names_in(folder()).empty());
  put_request(now + 60000, 2, Rescan{}); // from the future: age 0
  EXPECT_EQ(next(), "Rescan");
}

TEST_F(ControlInboxTest, MalformedRequestsAreSetAside) {
  struct Case {
    std::string name;
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"empty object", "{}", "missing field `requested_at_unix_ms` at line 1 column 2"},
      {"no command", R"({"requested_at_unix_ms":1})", "missing field `command` at line 1 column 26"},
      {"bare struct command", R"({"requested_at_unix_ms":1,"command":"SelectForRevision"})",
       "invalid type: unit variant, expected struct variant at line 1 column 56"},
      {"trailing bytes", R"({"requested_at_unix_ms":1,"command":"Rescan"} x)",
       "trailing characters at line 1 column 47"},
      {"not json", "\xff", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    // The time of 1 in some texts is far beyond the age limit, yet the parse error is what gets
    // reported.
    const fs::path request = folder() / "00000000000000000001-0000000001-00000000000000000000.json";
    const fs::path invalid = fs::path(request).replace_extension(".invalid");
    // An .invalid file of the same name already exists, so setting the request aside has to
    // replace it.
    put(invalid, "older");
    put(request, c.text);
    // Columns count from 1: in the trailing bytes case the closing brace is the 45th character and
    // the stray x the 47th.
    EXPECT_EQ(next(), "error: invalid control command moved to " + invalid.string() + ": " + c.message) << c.name;
    EXPECT_EQ(testing::read_bytes(invalid), c.text) << c.name;
    EXPECT_EQ(names_in(folder()), (std::vector<std::string>{invalid.filename().string()})) << c.name;
    EXPECT_EQ(next(), "none") << c.name;
  }
}

TEST_F(ControlInboxTest, ALaterCounterThanOursIsDropped) {
  const std::int64_t ours = clock.performance_counter();
  // Only the counter is discarded, not the request: a value ahead of our clock comes back as
  // absent, while one equal to it is kept.
  put_request(now, 0, Rescan{}, ours + 1000);
  put_request(now, 1, Rescan{}, ours);
  EXPECT_EQ(next(), "Rescan");
  EXPECT_EQ(last->time.performance_counter, std::nullopt);
  EXPECT_EQ(next(), "Rescan");
  EXPECT_EQ(last->time.performance_counter, ours);
}

TEST_F(ControlInboxTest, AnEntryThatCanNeverBeTakenStopsBlockingAfterThreeTries) {
  testing::LogCapture log;
  // A directory that is not empty can be renamed but not read as a file. Its all-zero name sorts
  // first, so it holds up the valid request until three polls have failed.
  fs::create_directories(folder() / "00000000000000000000-0000000000-00000000000000000000.json" / "inside");
  put_request(now, 0, Rescan{});
  for (int attempt = 0; attempt < 3; ++attempt)
    EXPECT_EQ(next().rfind("error: could not read ", 0), 0u) << attempt;
  EXPECT_EQ(next(), "Rescan");
  EXPECT_EQ(next(), "none");
  EXPECT_EQ(names_in(folder()),
            (std::vector<std::string>{"00000000000000000000-0000000000-00000000000000000000.invalid"}));
  const auto lines = log.lines();
  EXPECT_EQ(std::ranges::count_if(lines, [](const std::string& line) { return line.starts_with("warning"); }), 1);
}

// A name that fits the file system while its ".processing" and ".invalid" forms are too long for it: the entry can
// be neither claimed nor set aside, so it stays where it is and is passed over for the rest of the run.
TEST_F(ControlInboxTest, AnEntryThatCanNeitherBeTakenNorSetAsideIsPassedOverWithOneWarning) {
  testing::LogCapture log;
  // The name has 249 + 5 = 254 bytes, within the usual limit of 255. With .processing it would
  // need 260 and with .invalid 257, so both renames fail.
  const fs::path stuck = folder() / (std::string(249, '0') + ".json");
  put(stuck, records::serialize_command_envelope({records::RequestTime{now, std::nullopt}, Rescan{}}));
  ASSERT_TRUE(fs::exists(stuck));
  put_request(now, 0, RetryTransports{});
  for (int attempt = 0; attempt < 3; ++attempt)
    EXPECT_EQ(next().rfind("error: could not claim " + stuck.string() + ": ", 0), 0u) << attempt;
  EXPECT_EQ(next(), "RetryTransports");
  EXPECT_EQ(next(), "none");
  // The stuck entry still sorts first, so this shows that it stays passed over in later polls,
  // without three new errors or a second warning.
  put_request(now, 1, DisconnectBluetooth{});
  EXPECT_EQ(next(), "DisconnectBluetooth") << "a later request is not held up either";
  EXPECT_EQ(next(), "none");
  EXPECT_EQ(names_in(folder()), (std::vector<std::string>{stuck.filename().string()}));
  std::vector<std::string> warnings;
  std::ranges::copy_if(log.lines(), std::back_inserter(warnings),
                       [](const std::string& line) { return line.starts_with("warning"); });
  ASSERT_EQ(warnings.size(), 1u) << ::testing::PrintToString(warnings);
  EXPECT_NE(warnings[0].find("[control] passing over a Settings command that cannot be taken: " + stuck.string()),
            std::string::npos)
      << warnings[0];
}

TEST_F(ControlInboxTest, ARequestOfAnotherAccountIsIgnoredAndSetAside) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "only the superuser can give a file to another account";
  // The request is valid and fresh, which leaves its owner as the only reason to refuse it.
  const fs::path request = put_request(now, 0, Rescan{});
  ASSERT_EQ(::chown(request.c_str(), 65534, 65534), 0);
  const auto result = next();
  EXPECT_EQ(result, "error: control request not owned by this user moved to " +
                        fs::path(request).replace_extension(".invalid").string());
  EXPECT_EQ(next(), "none");
}

TEST_F(ControlInboxTest, TheDataFolderIsTightened) {
  // The mode is set by a separate chmod because the umask may strip bits when the folder is
  // created. A poll that finds nothing must still reduce it to 0700.
  fs::create_directories(folder());
  ::chmod(data().c_str(), 0777);
  EXPECT_EQ(next(), "none");
  struct stat info {};
  ASSERT_EQ(::stat(data().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(CommandEnvelope, TheSettingsProgramsFormAndName) {
  const records::ControlRequest request{records::RequestTime{5, -7}, DisconnectForRevision{9}};
  // A command with fields is written as an object keyed by its name, one without fields as a plain
  // string. Reading accepts any field order, skips the unknown "x" and leaves a missing counter
  // empty.
  const std::string text = records::serialize_command_envelope(request);
  EXPECT_EQ(text, R"({"requested_at_unix_ms":5,"performance_counter":-7,"command":{"DisconnectForRevision":)"
                  R"({"connection_revision":9}}})");
  EXPECT_EQ(records::parse_command_envelope(text), request);
  EXPECT_EQ(records::parse_command_envelope(R"({"x":[1],"command":"Rescan","requested_at_unix_ms":5})"),
            (records::ControlRequest{records::RequestTime{5, std::nullopt}, Rescan{}}));
  // Zero padding to 20, 10 and 20 digits makes the alphabetical order of names equal to the
  // numeric order of time and then sequence.
  EXPECT_EQ(records::control_request_file_name(1700000000000, 4242, 3),
            "00000001700000000000-0000004242-00000000000000000003.json");
}

} // namespace
} // namespace tessaline::shell
