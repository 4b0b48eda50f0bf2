#include <span>
#include <string>
#include <vector>

#include "app/updater/progress_dialog.hpp"
#include "app/updater/updater_start.hpp"
#include "platform/message_box.hpp"

namespace {

using namespace tessaline;

updater::UpdateWorkerServices worker_services() {
  return updater::UpdateWorkerServices{
      .run_job = [](const updater::UpdateRequest&, const updater::ProgressSender&,
                    const std::atomic<bool>&) -> Result<updater::UpdateOutcome> {
        return fail("update job runner is not part of this build");
      },
      .journal_message = updater::read_job_journal_message,
  };
}

void updater_main(std::span<const std::string> arguments) {
  updater::run_updater(
      arguments,
      updater::UpdaterStartServices{
          .show_progress_dialog =
              [](std::optional<updater::UpdateRequest> request) {
                return updater::show_progress_dialog(std::move(request), worker_services());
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
