// The settings window's side of an update, without its window, installed as an installation's
// "tessaline-settings.exe" by the end-to-end update tests:
//   tessaline-settings.exe --install-update VERSION
// stages VERSION from the update server and hands it to the installation's updater with the settings program's own
// services (its installation is the folder it runs from), then leaves for the updater as the window does: it asks
// once a second whether the updater is closing the installation and, once it is, writes its "ui-<pid>.json" and
// exits. Any other start (the receiver opening a pane, or none) exits at once, as a window that is not needed.
// What it did goes to standard output, one line a step: "staged", "handed over" (or "elevation declined"), then
// "released"; a failure is one line "failed: <message>" and exit code 1. No line names the job's token.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/bin/settings/update_flow.hpp"
#include "app/bin/settings/update_takeover.hpp"
#include "support/clock.hpp"
#include "support/stop_signal.hpp"

namespace {

using namespace tessaline;
using namespace std::chrono_literals;

// Long enough for the slowest updater to reach its wait for the programs to leave.
constexpr auto release_deadline = 120s;

void say(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int failed(std::string_view message) {
  say("failed: " + std::string(message));
  return 1;
}

int install_update(std::string_view version) {
  const auto flow = settings_app::default_update_flow_services();
  const std::atomic<bool> never_cancelled{false};
  auto staged = flow.stage(
      version, [](std::uint64_t, std::uint64_t) {}, never_cancelled);
  if (!staged)
    return failed(staged.error().message);
  say("staged");
  const auto declined = flow.hand_off(*staged);
  if (!declined)
    return failed(declined.error().message);
  if (*declined) {
    say("elevation declined");
    return 0;
  }
  say("handed over");
  // The package stays held until the updater has its copy, which the hand-over waited for.
  update::discard_staged_update(std::move(*staged));

  auto takeover = settings_app::default_update_takeover_services();
  bool acknowledged = true;
  takeover.warn = [&acknowledged](std::string_view message) {
    acknowledged = false;
    say("failed: " + std::string(message));
  };
  const auto deadline = system_clock().steady_now() + release_deadline;
  while (system_clock().steady_now() < deadline) {
    if (settings_app::updater_takes_over(takeover)) {
      if (!acknowledged)
        return 1;
      say("released");
      return 0;
    }
    wait_on_system_clock(1s);
  }
  return failed("the updater never asked the settings window to close");
}

} // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (arguments.size() == 2 && arguments[0] == "--install-update")
    return install_update(arguments[1]);
  return 0;
}
