// The program the updater tests install under the product names.
//   receiver MODE      a running receiver; once the file TESSALINE_PROBE_CLOSE names exists it is asked to close:
//                      "release-ack" writes "receiver-released.json" and ends, "exit-without-ack" ends,
//                      "ignore-closing" keeps running
//   settings MODE      a settings window; asked to close, "ui-ack" writes "ui-<own ID>.json" and ends,
//                      "exit-without-ack" ends, "ignore-closing" keeps running
//   --update-job JOB --update-token TOKEN
//                      a restarted receiver, as TESSALINE_PROBE_START says: "ack" writes "started.json" and runs on,
//                      "exit" ends after a quarter second, "exit-soon" ends after half a second without a word,
//                      "abort" runs until "abort-successor.json" appears, "silent" runs on
// The close file holds the job's ID and token, separated by a space. Everything ends once the file
// TESSALINE_PROBE_RELEASE names exists, or after two minutes. Receipts are trusted with TESSALINE_TEST_ROOT_KEY.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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

// Runs until released; `done` ends it earlier when it answers true.
void run_until(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + 2min;
  while (std::chrono::steady_clock::now() < end && !file_named_by_exists("TESSALINE_PROBE_RELEASE") && !done())
    std::this_thread::sleep_for(10ms);
}

int closing_process(bool receiver, const std::string& mode) {
  run_until([] { return file_named_by_exists("TESSALINE_PROBE_CLOSE"); });
  if (!file_named_by_exists("TESSALINE_PROBE_CLOSE"))
    return 0;
  if (mode == "ignore-closing") {
    run_until([] { return false; });
    return 0;
  }
  if (mode == "exit-without-ack")
    return 0;
  std::ifstream request(environment("TESSALINE_PROBE_CLOSE"));
  std::string id;
  std::string token;
  request >> id >> token;
  auto job = open_probe_job(id, token);
  if (!job)
    return 3;
  const auto written =
      receiver ? update::write_update_ack(*job, "receiver-released.json", "receiver-released", "0.3.0")
               : update::write_update_ack(*job, "ui-" + std::to_string(platform::current_process_id()) + ".json",
                                          "ui-saved", "0.3.0");
  return written ? 0 : 4;
}

int restarted_receiver(const std::string& id, const std::string& token) {
  const std::string mode = environment("TESSALINE_PROBE_START");
  if (mode == "exit") {
    // Windows keeps an ended process's image readable through the launcher's handle; on Linux it is gone with the
    // exit, so the probe lives long enough for the launch check to read who it is.
    std::this_thread::sleep_for(250ms);
    return 0;
  }
  if (mode == "exit-soon") {
    std::this_thread::sleep_for(500ms);
    return 0;
  }
  auto job = open_probe_job(id, token);
  if (!job)
    return 3;
  if (mode == "ack") {
    const std::string version = environment("TESSALINE_PROBE_VERSION");
    if (!update::write_update_ack(*job, "started.json", "receiver-ready", version.empty() ? "0.4.0" : version))
      return 4;
  }
  const auto abort_file = job->folder / "abort-successor.json";
  run_until([&] { return mode == "abort" && std::filesystem::exists(abort_file); });
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() == 2 && arguments[0] == "receiver")
    return closing_process(true, arguments[1]);
  if (arguments.size() == 2 && arguments[0] == "settings")
    return closing_process(false, arguments[1]);
  if (arguments.size() == 4 && arguments[0] == "--update-job" && arguments[2] == "--update-token")
    return restarted_receiver(arguments[1], arguments[3]);
  return 2;
}
