#include <span>
#include <string>
#include <vector>

#include "app/files/atomic_write.hpp"
#include "app/updater/process_waits.hpp"
#include "app/updater/progress_dialog.hpp"
#include "app/updater/test_stop_hook.hpp"
#include "app/updater/update_job_runner.hpp"
#include "app/updater/updater_start.hpp"
#include "platform/install_facts.hpp"
#include "platform/message_box.hpp"
#include "support/clock.hpp"
#include "support/stop_signal.hpp"

namespace {

using namespace tessaline;

// The runner's services refer to `facts`, which the caller keeps until the dialog has closed: by then the worker has
// sent its outcome, its last use of them.
updater::UpdateWorkerServices worker_services(const platform::InstallFacts& facts) {
  static const files::Sleeper sleep = wait_on_system_clock;
  auto services = updater::update_run_services(
      facts,
      updater::UpdaterTiming{system_clock(), sleep, updater::system_process_waiter(), updater::test_stop_hook()});
  auto trust = services.trust;
  return updater::UpdateWorkerServices{
      .run_job =
          [services = std::move(services)](const updater::UpdateRequest& request,
                                           const updater::ProgressSender& progress, const std::atomic<bool>& cancel) {
            return updater::run_update_job(request.job_id, request.token, request.recover, progress, cancel, services);
          },
      // Checked against the same trust as the job itself.
      .journal_message = [trust = std::move(trust)](const updater::UpdateRequest& request) -> Result<std::string> {
        return updater::read_job_journal_message(request, TRY(trust()));
      },
  };
}

void updater_main(std::span<const std::string> arguments) {
  const auto facts = platform::make_install_facts();
  updater::run_updater(arguments, updater::UpdaterStartServices{
                                      .show_progress_dialog =
                                          [&facts](std::optional<updater::UpdateRequest> request) {
                                            return updater::show_progress_dialog(std::move(request),
                                                                                 worker_services(*facts));
                                          },
                                      .show_message_box =
                                          [](std::string_view caption, std::string_view text, std::uint32_t flags) {
                                            platform::show_message_box(std::nullopt, text, caption, flags);
                                          },
                                  });
}

} // namespace

// The exit code is 0 whatever happened: a job's outcome is in its journal.
int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  updater_main(arguments);
  return 0;
}
