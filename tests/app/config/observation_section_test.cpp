/*
 * Exercises the buffer through which separate processes share the display names they have seen: a
 * length word followed by TOML text. Recording merges new names into that text, reading parses it,
 * and clearing sets the length to 0. A special length marks a write in progress, so a writer that
 * dies leaves a state the next operation can recognise and discard. The tests open the section
 * inside a PrivateSession, and some poke the raw bytes or kill a child process to reach the broken
 * states.
 */
#include "app/config/observation_section.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "app/config/config_path.hpp"
#include "platform/child_process.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::config {
namespace {

using namespace std::chrono_literals;

using testing::LogCapture;
using testing::PrivateSession;

// Reads the raw text without parsing it. The marker and other lengths beyond the capacity get a
// placeholder, since using them as a size would read past the buffer.
std::string section_text(const ObservationSection& section) {
  auto length = section.length_word();
  if (length > section.capacity())
    return "<marker>";
  return std::string(reinterpret_cast<const char*>(section.buffer().data()), length);
}

// Goes around the writer to plant arbitrary bytes; nothing checks the size, so the text must fit
// the capacity.
void put_text(ObservationSection& section, std::string_view text) {
  std::memcpy(section.buffer().data(), text.data(), text.size());
  section.set_length_word(static_cast<std::uint32_t>(text.size()));
}

// Asks an outside tool for the digest, so the expected name does not rest on the code under test.
// The text sits in single quotes in a shell command and must not contain one itself. printf adds
// no newline, which would change the digest; the 65th byte stays zero and ends the string.
std::string sha256sum_of(const std::string& text) {
  std::string command = "printf '%s' '" + text + "' | sha256sum";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  char digest[65] = {};
  EXPECT_EQ(std::fread(digest, 1, 64, pipe), 64u);
  ::pclose(pipe);
  return digest;
}

TEST(ObservationSection, NameIsTheMutexNameAndTheDigestOfThePath) {
  const std::string path = "/home/ana/.tessaline/config.toml";
  EXPECT_EQ(observation_section_name(path), "Local\\Brantmoor.Tessaline.Config.v1.Observations." + sha256sum_of(path));
  EXPECT_NE(observation_section_name("/home/Ana/.tessaline/config.toml"), observation_section_name(path));
  // An ill-formed path is digested as its lossy text, so both programs agree on the name.
  EXPECT_EQ(observation_section_name(std::string("/h\xff/config.toml")),
            observation_section_name(std::string("/h\xef\xbf\xbd/config.toml")));
}

TEST(ObservationSection, RecordsFoldedSourcesWithSortedNamesAndRewritesOnlyForNewNames) {
  PrivateSession session;
  auto path = *config_file_path();
  auto section = open_observation_section(path);
  ASSERT_TRUE(section) << section.error().message;
  EXPECT_EQ(section->length_word(), 0u);
  EXPECT_EQ(section->capacity(), 262'140u);

  // Two spellings of one source, names out of order: they must merge under the lower-case key,
  // with Alpha ahead of Zeta.
  const SourceObservation first[] = {{"\\\\?\\DISPLAY#Dell", "Zeta"}, {"\\\\?\\display#dell", "Alpha"}};
  ASSERT_TRUE(record_source_observations(*section, first));
  auto observations = read_observations(*section);
  ASSERT_TRUE(observations) << observations.error().message;
  EXPECT_EQ(*observations, (DisplayObservations{{"\\\\?\\display#dell", {"Alpha", "Zeta"}}}));
  auto written = section_text(*section);
  // TOML doubles each backslash and the C++ literal doubles it again, so the two leading ones
  // appear as eight here.
  EXPECT_EQ(written, "\"\\\\\\\\?\\\\display#dell\" = [\n    \"Alpha\",\n    \"Zeta\",\n]\n");

  // Put a byte past the text: a rewrite would move the length, a skipped one leaves everything as it is.
  section->buffer()[written.size()] = std::byte{'!'};
  const SourceObservation again[] = {{"\\\\?\\DISPLAY#DELL", "Alpha"}};
  ASSERT_TRUE(record_source_observations(*section, again));
  EXPECT_EQ(section_text(*section), written);
  EXPECT_EQ(section->buffer()[written.size()], std::byte{'!'});

  // A second handle of the same path sees the same bytes, as the other program would.
  auto other = open_observation_section(path);
  ASSERT_TRUE(other);
  EXPECT_EQ(section_text(*other), written);
  clear_observations(*other);
  EXPECT_EQ(section->length_word(), 0u);
}

TEST(ObservationSection, ReaderRefusesAMarkerOversizeBadUtf8AndBadToml) {
  PrivateSession session;
  auto section = open_observation_section(*config_file_path());
  ASSERT_TRUE(section);
  struct Case {
    std::string text;
    std::optional<std::uint32_t> length;
    std::string error;
  };
  // The second length is one past the capacity and is refused just like the marker. In the third
  // text the bad byte comes after the eight characters up to and including the opening quote,
  // hence index 8.
  const Case cases[] = {
      {"", observation_writing_marker, "display observation buffer is incomplete"},
      {"", 262'141, "display observation buffer is incomplete"},
      {"\"a\" = [\"\xff\"]", std::nullopt, "invalid utf-8 sequence of 1 bytes from index 8"},
      {"\"a\" = \"b\"", std::nullopt, "invalid type: string \"b\", expected a sequence"},
      {"\"a\" = [1]", std::nullopt, "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    // put_text sets a matching length itself, so the override has to follow it.
    put_text(*section, c.text);
    if (c.length)
      section->set_length_word(*c.length);
    auto observations = read_observations(*section);
    ASSERT_FALSE(observations) << c.text;
    EXPECT_EQ(observations.error().message, c.error);
  }
  // A repeated name collapses into one, while a source with no names keeps its key.
  put_text(*section, "\"a\" = [\"x\", \"x\"]\n\"b\" = []");
  auto collapsed = read_observations(*section);
  ASSERT_TRUE(collapsed) << collapsed.error().message;
  EXPECT_EQ(*collapsed, (DisplayObservations{{"a", {"x"}}, {"b", {}}}));
  put_text(*section, "a = [");
  EXPECT_FALSE(read_observations(*section));
}

TEST(ObservationSection, AFullBufferFailsAndKeepsItsContent) {
  PrivateSession session;
  auto section = open_observation_section(*config_file_path());
  ASSERT_TRUE(section);
  const SourceObservation small[] = {{"s", "n"}};
  ASSERT_TRUE(record_source_observations(*section, small));
  auto before = section_text(*section);
  // Larger than the 262'140 bytes available. The failure must come before the buffer is touched,
  // or the earlier observation would be lost with it.
  std::string huge(300'000, 'x');
  const SourceObservation big[] = {{"s", huge}};
  auto recorded = record_source_observations(*section, big);
  ASSERT_FALSE(recorded);
  EXPECT_EQ(recorded.error().message, "display observation buffer is full");
  EXPECT_EQ(section_text(*section), before);
}

TEST(ObservationSection, AnUnreadableSectionIsLoggedClearedAndWorkGoesOn) {
  PrivateSession session;
  LogCapture log;
  auto section = open_observation_section(*config_file_path());
  ASSERT_TRUE(section);
  // Imitates a writer that stopped halfway. Recording drops the old state with one warning and
  // then stores the new name, so the read that follows finds a complete text.
  section->set_length_word(observation_writing_marker);
  const SourceObservation seen[] = {{"SRC", "Panel"}};
  ASSERT_TRUE(record_source_observations(*section, seen));
  auto observations = read_observations(*section);
  ASSERT_TRUE(observations);
  EXPECT_EQ(*observations, (DisplayObservations{{"src", {"Panel"}}}));
  EXPECT_EQ(log.lines(), std::vector<std::string>{"warning [config] discarding unreadable display observations: "
                                                  "display observation buffer is incomplete"});
}

// Runs the probe until it has marked the section as being written, then kills it there, as a crash would.
void kill_a_probe_mid_write() {
  // The line read from the probe proves the marker is set before the kill, and the wait makes sure
  // the process is gone. A failed ASSERT leaves only this function, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  auto writer =
      platform::ChildProcess::start(
          {{std::string(TESSALINE_BIN_DIR) + "/tessaline-config-probe", "mark-writing"}, {}, true, true, false})
          .value();
  ASSERT_EQ(writer.read_stdout_line(10s).value(), "marked");
  writer.kill();
  ASSERT_TRUE(writer.wait(10s));
}

TEST(ObservationSectionAcrossProcesses, AWriterKilledMidWayDoesNotBlockTheNextOperation) {
  PrivateSession session;
  LogCapture log;
  auto path = *config_file_path();
  // This process keeps its handle, as the receiver would while the settings program dies under it.
  auto section = open_observation_section(path);
  ASSERT_TRUE(section);
  const SourceObservation seen[] = {{"a", "A"}};
  ASSERT_TRUE(record_source_observations(*section, seen));

  ASSERT_NO_FATAL_FAILURE(kill_a_probe_mid_write());
  EXPECT_EQ(section->length_word(), observation_writing_marker);

  // The name recorded earlier is lost with the broken text: the result is empty, the length
  // returns to 0, and one warning is logged.
  EXPECT_TRUE(pending_observations(*section).empty());
  EXPECT_EQ(section->length_word(), 0u);
  ASSERT_EQ(log.lines().size(), 1u);
}

TEST(ObservationSectionAcrossProcesses, TheSectionOfAnEndedSessionStartsEmpty) {
  PrivateSession session;
  // The probe is the only holder: once it has died, nothing it left behind is pending any more.
  ASSERT_NO_FATAL_FAILURE(kill_a_probe_mid_write());
  // Open this only after the probe has died. A handle held across the kill would keep the section
  // and its marker alive, as in the test above.
  auto section = open_observation_section(*config_file_path());
  ASSERT_TRUE(section);
  EXPECT_EQ(section->length_word(), 0u);
}

} // namespace
} // namespace tessaline::config
