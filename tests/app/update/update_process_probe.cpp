// A small program the update tests install under the product names.
//   wait                       sleeps until the file TESSALINE_PROBE_RELEASE names exists (at most two minutes)
//   identify                   prints the ID of every product process of its own installation folder, one a line,
//                              then "self <ID>", or "error <message>"
//   ui-ack JOB TOKEN NAME      writes the settings window's acknowledgement NAME of the job ("ok" or "error ...");
//                              "ui-self.json" names this process's own
//   --job JOB --token TOKEN    plays the updater as TESSALINE_STUB_MODE says: "ack" acknowledges the job and waits,
//                              "exit" ends after a quarter second, "silent" waits, "apply-then-exit" moves the journal
//                              to closing and applying and ends. Every start appends its ID, arguments and working
//                              folder to the file TESSALINE_STUB_RECORD names; a waiting stub asked to close (the file
//                              TESSALINE_STUB_CLOSE names exists) moves the journal to closing and records the verdict.
// Receipts are trusted with the root key TESSALINE_TEST_ROOT_KEY and the test hosts.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/update/install_paths.hpp"
#include "app/update/journal_state.hpp"
#include "app/update/process_identification.hpp"
#include "app/update/update_handover.hpp"
#include "app/update/update_job_context.hpp"
#include "platform/file_replace.hpp"
#include "tests/support/probe_environment.hpp"

namespace {

using namespace tessaline;
using namespace std::chrono_literals;

using tessaline::testing::environment;
using tessaline::testing::file_named_by_exists;
using tessaline::testing::open_probe_job;

void record(const std::string& line) {
  const std::string path = environment("TESSALINE_STUB_RECORD");
  if (path.empty())
    return;
  std::ofstream out(path, std::ios::app);
  out << line << "\n";
}

void sleep_for_a_while(const std::function<void()>& each_round) {
  const auto end = std::chrono::steady_clock::now() + 2min;
  while (std::chrono::steady_clock::now() < end && !file_named_by_exists("TESSALINE_PROBE_RELEASE")) {
    each_round();
    std::this_thread::sleep_for(20ms);
  }
}

std::string verdict(const Result<void>& result) { return result ? "ok" : result.error().message; }

int play_updater(const std::string& id, const std::string& token, const std::vector<std::string>& arguments) {
  std::string line = std::to_string(platform::current_process_id());
  for (const auto& argument : arguments)
    line += " " + argument;
  record(line + " in " + std::filesystem::current_path().string());
  const std::string mode = environment("TESSALINE_STUB_MODE");
  if (mode == "exit") {
    // Windows keeps an ended process's image readable through the launcher's handle; on Linux it is gone with the
    // exit, so the stub lives long enough for the launch check to read who it is.
    std::this_thread::sleep_for(250ms);
    return 0;
  }
  auto job = open_probe_job(id, token);
  if (!job) {
    record("open: " + job.error().message);
    return 0;
  }
  const auto& clock = system_clock();
  const files::Sleeper sleep = [](std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); };
  const update::JournalTiming timing{clock, sleep};
  const auto move = [&](update::JobPhase phase, std::string_view message, bool mutated) {
    auto moved = update::persist_update_journal(job->folder, job->job, phase, message, mutated, timing);
    return moved ? Result<void>{} : Result<void>(std::unexpected(moved.error()));
  };
  if (mode == "apply-then-exit") {
    record("closing: " + verdict(move(update::JobPhase::closing, "Closing", false)));
    record("applying: " + verdict(move(update::JobPhase::applying, "Applying", true)));
    return 0;
  }
  if (mode == "ack")
    record("ack: " + verdict(update::write_update_ack(*job, "helper-ready.json", "helper", "0.3.0")));
  bool closed = false;
  sleep_for_a_while([&] {
    if (!closed && file_named_by_exists("TESSALINE_STUB_CLOSE")) {
      closed = true;
      record("closing: " + verdict(move(update::JobPhase::closing, "Closing", false)));
    }
  });
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const std::string mode = arguments.empty() ? "" : arguments[0];
  if (mode == "wait") {
    sleep_for_a_while([] {});
    return 0;
  }
  if (mode == "identify") {
    auto root = update::executable_directory();
    auto found = root ? update::identify_tessaline_process(*root)
                      : Result<std::vector<update::ProcessIdentity>>(std::unexpected(root.error()));
    if (!found) {
      std::printf("error %s\n", found.error().message.c_str());
      return 0;
    }
    for (const auto& identity : *found)
      std::printf("%u\n", identity.pid);
    std::printf("self %lld\n", platform::current_process_id());
    return 0;
  }
  if (mode == "ui-ack" && arguments.size() == 4) {
    auto job = open_probe_job(arguments[1], arguments[2]);
    // "ui-self.json" stands for this process's own name, which the caller cannot know before the start.
    const std::string name = arguments[3] == "ui-self.json"
                                 ? "ui-" + std::to_string(platform::current_process_id()) + ".json"
                                 : arguments[3];
    const auto written =
        job ? update::write_update_ack(*job, name, "ui-saved", "0.3.0") : Result<void>(std::unexpected(job.error()));
    std::printf("%s\n", written ? "ok" : ("error " + written.error().message).c_str());
    return 0;
  }
  if (mode == "--job" && arguments.size() == 4 && arguments[2] == "--token")
    return play_updater(arguments[1], arguments[3], arguments);
  return 2;
}
