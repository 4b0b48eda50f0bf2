#include "app/bin/settings/update_flow.hpp"

#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

#include "support/overloaded.hpp"

namespace tessaline::settings_app {
namespace {

void send_result(const UiEventSender& sender, WorkerResult result) {
  post_ui_event(sender, WorkerDone{std::make_shared<WorkerResult>(std::move(result))});
}

// The download's byte counts on their way to the forwarder; closed once the download has returned.
class ByteCounts {
public:
  void push(std::uint64_t received, std::uint64_t total) {
    {
      std::lock_guard lock(mutex_);
      counts_.emplace_back(received, total);
    }
    ready_.notify_one();
  }
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_one();
  }
  // The next count; nothing once closed and drained.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return closed_ || !counts_.empty(); });
    if (counts_.empty())
      return std::nullopt;
    auto count = counts_.front();
    counts_.pop_front();
    return count;
  }

private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::pair<std::uint64_t, std::uint64_t>> counts_;
  bool closed_ = false;
};

void run_progress_forwarder(ByteCounts& counts, const UiEventSender& sender) {
  ProgressPercents percents;
  while (auto count = counts.pop()) {
    if (auto percent = percents.next(count->first, count->second))
      send_result(sender, WorkerResult{DownloadProgressed{*percent}});
  }
}

} // namespace

std::string_view update_question_dialog(UpdateQuestion question) {
  switch (question) {
  case UpdateQuestion::download:
    return "update-download";
  case UpdateQuestion::cancel:
    return "update-cancel";
  case UpdateQuestion::install:
    return "update-install";
  }
  return "update-download";
}

std::string update_question_text(UpdateQuestion question, std::string_view version, bool chinese) {
  switch (question) {
  case UpdateQuestion::download:
    return std::string(chinese ? "下载 Tessaline " : "Download Tessaline ") + std::string(version) + "?";
  case UpdateQuestion::cancel:
    return chinese ? "取消下载更新？" : "Cancel the update download?";
  case UpdateQuestion::install:
    return chinese ? "安装更新并重启 Tessaline？" : "Install the update and restart Tessaline?";
  }
  return {};
}

std::optional<int> ProgressPercents::next(std::uint64_t received, std::uint64_t total) {
  constexpr auto largest = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t divisor = total == 0 ? 1 : total;
  const std::uint64_t scaled = received > largest / 100 ? largest : received * 100;
  const int percent = static_cast<int>(std::min<std::uint64_t>(scaled / divisor, 100));
  if (last_ == percent)
    return std::nullopt;
  last_ = percent;
  return percent;
}

void run_update_dialog(BackendState& state, const UpdateFlowServices& services, std::optional<std::uint64_t> owner,
                       const UiEventSender& sender) {
  if (!services.in_app_updates_available || !services.in_app_updates_available())
    return;
  auto ask = [&](UpdateQuestion question, std::string_view version) {
    return services.confirm(owner, update_question_text(question, version, services.chinese && services.chinese()),
                            question);
  };
  std::visit(Overloaded{
                 [&](const UpdateChecking&) {},
                 [&](const UpdateInstalling&) {},
                 [&](const UpdateAvailable& available) {
                   if (!ask(UpdateQuestion::download, available.version))
                     return;
                   auto cancel = std::make_shared<std::atomic<bool>>(false);
                   std::string version = available.version;
                   state.update_state = UpdateDownloading{version, cancel};
                   state.download_progress.reset();
                   services.start_worker([services, sender, version = std::move(version), cancel]() mutable {
                     run_download_worker(services, sender, std::move(version), std::move(cancel));
                   });
                 },
                 [&](const UpdateDownloading& downloading) {
                   if (ask(UpdateQuestion::cancel, {}))
                     downloading.cancel->store(true);
                 },
                 [&](UpdateReadyToInstall& ready) {
                   if (!ask(UpdateQuestion::install, {}))
                     return;
                   auto staged = std::move(ready.staged);
                   state.update_state = UpdateInstalling{};
                   services.start_worker([services, sender, staged = std::move(staged)]() mutable {
                     run_install_worker(services, sender, std::move(staged));
                   });
                 },
                 // Idle, up to date or failed: a new check.
                 [&](const auto&) {
                   state.update_state = UpdateChecking{};
                   services.start_worker([services, sender] { run_check_worker(services, sender); });
                 },
             },
             state.update_state);
}

void apply_backend_result(BackendState& state, WorkerResult& result) {
  std::visit(Overloaded{
                 [&](CheckFinished& check) {
                   if (!check.outcome)
                     state.update_state = UpdateFailed{check.outcome.error().message};
                   else if (*check.outcome)
                     state.update_state = UpdateAvailable{(*check.outcome)->version};
                   else
                     state.update_state = UpdateUpToDate{};
                 },
                 [&](const DownloadProgressed& progress) {
                   if (std::holds_alternative<UpdateDownloading>(state.update_state))
                     state.download_progress = progress.percent;
                 },
                 [&](DownloadFinished& download) {
                   if (download.outcome) {
                     state.update_state = UpdateReadyToInstall{std::move(*download.outcome)};
                     return;
                   }
                   const auto* downloading = std::get_if<UpdateDownloading>(&state.update_state);
                   if (downloading && downloading->cancel && downloading->cancel->load())
                     state.update_state = UpdateAvailable{downloading->version};
                   else
                     state.update_state = UpdateFailed{download.outcome.error().message};
                 },
                 [&](const InstallFinished& install) {
                   if (!install.outcome)
                     state.update_state = UpdateFailed{install.outcome.error().message};
                   else if (*install.outcome == InstallOutcome::declined)
                     state.update_state = UpdateIdle{};
                   else
                     state.update_state = UpdateInstalling{};
                 },
             },
             result.value);
}

void run_check_worker(const UpdateFlowServices& services, const UiEventSender& sender) {
  auto outcome = services.check();
  if (outcome) {
    if (const auto now = services.unix_now()) {
      records::PublishedUpdateState published;
      if (*outcome)
        published.value = records::AvailableUpdateState{*now, **outcome};
      else
        published.value = records::CurrentUpdateState{*now};
      if (auto remembered = services.remember_check(*now); !remembered && services.warn)
        services.warn("[settings] could not remember the update check: " + remembered.error().message);
      // The receiver learns of it at its next look at its inbox; a lost request only costs it its own next check.
      (void)services.write_command_and_notify(records::command::PublishUpdateState{std::move(published)});
    }
  }
  send_result(sender, WorkerResult{CheckFinished{std::move(outcome)}});
}

void run_download_worker(const UpdateFlowServices& services, const UiEventSender& sender, std::string version,
                         std::shared_ptr<std::atomic<bool>> cancel) {
  ByteCounts counts;
  std::thread forwarder([&] { run_progress_forwarder(counts, sender); });
  auto staged = services.stage(
      version, [&](std::uint64_t received, std::uint64_t total) { counts.push(received, total); }, *cancel);
  counts.close();
  forwarder.join();
  DownloadFinished finished{std::unexpected(Error{})};
  if (staged)
    finished.outcome = std::make_shared<update::StagedUpdate>(std::move(*staged));
  else
    finished.outcome = std::unexpected(std::move(staged.error()));
  send_result(sender, WorkerResult{std::move(finished)});
}

void run_install_worker(const UpdateFlowServices& services, const UiEventSender& sender,
                        std::shared_ptr<update::StagedUpdate> staged) {
  InstallFinished finished{std::unexpected(Error{})};
  if (!staged) {
    finished.outcome = std::unexpected(Error{"the staged update is gone"});
  } else if (auto declined = services.hand_off(*staged)) {
    finished.outcome = *declined ? InstallOutcome::declined : InstallOutcome::handed_over;
  } else {
    finished.outcome = std::unexpected(std::move(declined.error()));
  }
  // The package is released before the window hears of it: a declined elevation leaves no cache behind.
  staged.reset();
  send_result(sender, WorkerResult{std::move(finished)});
}

} // namespace tessaline::settings_app
