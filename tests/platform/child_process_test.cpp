/*
 * Runs real shell commands through ChildProcess to check its pipes, its timeouts and how a child
 * ends. The three flags at the end of the start options ask for pipes on stdin, stdout and stderr,
 * in that order. Waits of 10 s are generous upper bounds for things that should happen, while
 * those of 10 or 20 ms are meant to run out.
 */
#include "platform/child_process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace tessaline::platform {
namespace {

using namespace std::chrono_literals;

TEST(ChildProcess, TalksThroughItsPipesAndReportsItsExit) {
  auto child = ChildProcess::start(
      {{"sh", "-c", "while read line; do echo \"got $line\"; done; echo bye >&2; exit 3"}, {}, true, true, true});
  ASSERT_TRUE(child) << child.error().message;
  ASSERT_TRUE(child->write_stdin("one\ntwo\n"));
  EXPECT_EQ(child->read_stdout_line(10s).value(), std::optional<std::string>("got one"));
  EXPECT_EQ(child->read_stdout_line(10s).value(), std::optional<std::string>("got two"));
  // The shell's read loop ends only when its input does, so bye and the exit code 3 depend on this
  // close. The end of stdout then arrives as a value without a line, not as an error.
  child->close_stdin();
  EXPECT_EQ(child->read_stdout_line(10s).value(), std::nullopt);
  EXPECT_EQ(child->read_stderr_line(10s).value(), std::optional<std::string>("bye"));
  EXPECT_EQ(child->wait(10s).value(), 3);
}

TEST(ChildProcess, PassesEnvironmentEntries) {
  auto child = ChildProcess::start(
      {{"sh", "-c", "echo \"$TESSALINE_CHILD_TEST\""}, {"TESSALINE_CHILD_TEST=value with spaces"}, false, true, false});
  ASSERT_TRUE(child);
  EXPECT_EQ(child->read_stdout_to_end(10s).value(), "value with spaces\n");
  EXPECT_EQ(child->wait(10s).value(), 0);
}

// Running or unreaped-but-alive: a zombie (state Z) or a gone entry counts as ended.
bool process_alive(int id) {
  std::ifstream stat("/proc/" + std::to_string(id) + "/stat");
  std::string text;
  if (!std::getline(stat, text))
    return false;
  // The state letter stands two characters after the bracket that closes the program name. The
  // name may itself hold brackets or spaces, so the search runs from the end.
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// A SIGKILL sent to another process takes effect asynchronously: on a busy machine the target can still be
// scheduled for a moment after kill() returned. Give it a bounded while to go.
bool ends_soon(int id) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (process_alive(id)) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(ChildProcess, AQuietChildTimesOutAndIsEndedWithItsGroup) {
  int grandchild = 0;
  {
    // The shell prints the id of its background sleep, then exec turns the shell itself into a
    // second sleep. That leaves a child and a grandchild, both silent from then on.
    auto child = ChildProcess::start({{"sh", "-c", "sleep 60 & echo $!; exec sleep 60"}, {}, false, true, false});
    ASSERT_TRUE(child);
    auto line = child->read_stdout_line(10s);
    ASSERT_TRUE(line && *line);
    grandchild = std::stoi(**line);
    EXPECT_TRUE(process_alive(grandchild));
    auto quiet = child->read_stdout_line(20ms);
    ASSERT_FALSE(quiet);
    EXPECT_EQ(quiet.error().message, "timed out waiting for output of sh");
    EXPECT_FALSE(child->wait(10ms));
    child->terminate();
    // Death by a signal is reported as 128 plus its number, here 143 for SIGTERM.
    EXPECT_EQ(child->wait(10s).value(), 128 + 15);
  }
  // Looked at after the block, when the child object is gone too; the grandchild would otherwise
  // sleep on for a minute.
  EXPECT_TRUE(ends_soon(grandchild));
}

TEST(ChildProcess, KillEndsAChildThatIgnoresTerminate) {
  auto child = ChildProcess::start({{"sh", "-c", "trap '' TERM; echo ready; exec sleep 60"}, {}, false, true, false});
  ASSERT_TRUE(child);
  // This line proves the trap is in place; a terminate sent earlier could still end the shell. An
  // ignored signal stays ignored across exec, so the sleep survives it too.
  EXPECT_EQ(child->read_stdout_line(10s).value(), std::optional<std::string>("ready"));
  child->terminate();
  EXPECT_FALSE(child->wait(20ms));
  child->kill();
  EXPECT_EQ(child->wait(10s).value(), 128 + 9);
}

TEST(ChildProcess, DroppingARunningChildEndsIt) {
  int id = 0;
  {
    auto child = ChildProcess::start({{"sleep", "60"}, {}, false, false, false});
    ASSERT_TRUE(child);
    id = child->id();
    EXPECT_TRUE(process_alive(id));
  }
  EXPECT_TRUE(ends_soon(id));
}

TEST(ChildProcess, AMissingProgramFailsToStart) {
  auto child = ChildProcess::start({{"tessaline-no-such-program"}, {}, false, false, false});
  ASSERT_FALSE(child);
  EXPECT_TRUE(child.error().message.starts_with("could not start tessaline-no-such-program")) << child.error().message;
}

} // namespace
} // namespace tessaline::platform
