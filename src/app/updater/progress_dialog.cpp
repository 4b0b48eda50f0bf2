/*
 * Shows an update's progress in a modal task dialog while the job runs on a detached thread. The
 * dialog's timer drives everything: the first tick starts the worker, and each tick moves news
 * from two channels into DialogState and then brings the window in line with it. The threads share
 * an atomic cancel flag, which the dialog sets and the worker receives read-only. Until a result
 * is set, button clicks do not close the dialog.
 */
#include "app/updater/progress_dialog.hpp"

#include <system_error>
#include <thread>
#include <utility>

#include "app/records/native_language.hpp"
#include "platform/thread_name.hpp"
#include "support/utf8.hpp"

namespace tessaline::updater {
namespace {

using records::pick_localized_text;

// Counted in whole UTF-8 characters, not bytes, so a cut never splits one.
constexpr std::size_t dialog_text_limit = 2048;

std::string_view title_text() { return pick_localized_text("Tessaline Update", "Tessaline 更新"); }
std::string_view first_content_text() { return pick_localized_text("Preparing update…", "正在准备更新……"); }
std::string_view keep_open_text() {
  return pick_localized_text("Keep this window open while Tessaline updates. Windows may show a security prompt "
                             "that needs your attention.",
                             "更新期间请保持此窗口打开。Windows 可能会显示需要您确认的安全提示。");
}
std::string_view cancellation_requested_text() {
  return pick_localized_text("Cancellation requested. Waiting for the updater to stop safely…",
                             "已请求取消。正在等待更新程序安全停止……");
}
std::string_view not_completed_heading() { return pick_localized_text("Update not completed", "更新未完成"); }
std::string_view invalid_request_text() {
  return pick_localized_text("Invalid update request. Start the update from Tessaline Settings.",
                             "更新请求无效。请从 Tessaline 设置中开始更新。");
}

std::string_view outcome_text(UpdateOutcome outcome) {
  switch (outcome) {
  case UpdateOutcome::Complete:
    return pick_localized_text("Update complete. The new Tessaline version has restarted successfully.",
                               "更新完成。新版 Tessaline 已成功重新启动。");
  case UpdateOutcome::RolledBack:
    return pick_localized_text(
        "The update could not complete. The previous version was restored and its restart was verified.",
        "更新未完成。上一版本已恢复，并已确认重新启动。");
  case UpdateOutcome::CancelledBeforeInstall:
    return pick_localized_text("Update cancelled before installation. The existing installation was not replaced. "
                               "If Tessaline has closed, open it again manually.",
                               "已在安装前取消更新。现有安装未被替换。如 Tessaline 已退出，请手动重新打开。");
  case UpdateOutcome::RecoveryRequired:
    return pick_localized_text(
        "Recovery is required; restart has not been confirmed. Keep the update and backup files. Reopen Tessaline "
        "to check recovery; an unknown installer outcome requires manual repair. Contact support if recovery "
        "cannot continue.",
        "需要恢复，尚未确认重新启动。请保留更新和备份文件，再次打开 Tessaline "
        "检查恢复状态；安装器结果不明时需要手动修复。如无法继续恢复，请联系支持。");
  case UpdateOutcome::RebootRequired:
    return pick_localized_text(
        "Windows reports that a restart is required. Tessaline remains blocked to prevent a mixed-version launch. "
        "Keep the recovery files and contact support for manual repair after restarting Windows. No automatic "
        "reboot or update-complete result is claimed.",
        "Windows 提示需要重新启动系统。为防止混合版本启动，Tessaline "
        "暂时无法运行。请保留恢复文件，在重启 Windows "
        "后联系支持进行手动修复。不会自动重启，也不会将此状态报告为更新完成"
        "。");
  }
  return update_did_not_complete_text();
}

// While the job runs, a cancel request hides the progress text. Afterwards the result decides: a
// string is an error shown under a heading, an outcome has its fixed text.
std::string content_text(const DialogState& state) {
  if (!state.result) {
    if (state.cancel_requested->load())
      return std::string(cancellation_requested_text());
    return state.progress_text + "\n\n" + std::string(keep_open_text());
  }
  // Error text is cleaned here, at display; progress text was already cleaned when take_news
  // stored it.
  if (const auto* error = std::get_if<std::string>(&*state.result))
    return std::string(not_completed_heading()) + "\n\n" + sanitize_dialog_text(*error);
  const auto outcome = std::get<UpdateOutcome>(*state.result);
  std::string text(outcome_text(outcome));
  // These two outcomes keep the last progress message below the fixed text, so the user still sees
  // what the worker last reported.
  if (outcome == UpdateOutcome::RecoveryRequired || outcome == UpdateOutcome::RebootRequired)
    text += "\n\n" + state.progress_text;
  return text;
}

void start_worker(DialogState& state) {
  auto request = std::move(*state.request);
  // Moving out of an optional leaves it engaged. Without the reset the next timer tick would see a
  // request and start a second worker.
  state.request.reset();
  auto [progress_sender, progress_receiver] = channels::unbounded<ProgressUpdate>();
  auto [outcome_sender, outcome_receiver] = channels::unbounded<OutcomeMessage>();
  // The body owns all it needs: the request, both senders, a share of the cancel flag and a copy
  // of the services. The detached thread therefore does not depend on DialogState staying alive.
  auto body = [request = std::move(request), progress = std::move(progress_sender), outcome = std::move(outcome_sender),
               cancel = std::shared_ptr<const std::atomic<bool>>(state.cancel_requested),
               worker = state.worker]() mutable {
    run_update_worker(std::move(request), std::move(progress), std::move(outcome), std::move(cancel), worker);
  };
  // When no thread starts, the job ends at once with an error result, and the receivers are never
  // stored, so take_news finds nothing to read.
  if (!state.start_worker(std::move(body))) {
    state.result = OutcomeMessage{std::string(update_did_not_complete_text())};
    return;
  }
  state.progress = std::move(progress_receiver);
  state.outcome = std::move(outcome_receiver);
}

void take_news(DialogState& state) {
  // Progress is drained before the outcome is polled, so the text queued ahead of a final result
  // is in place when that result is shown. Of several updates queued since the last tick, the
  // newest wins.
  if (state.progress) {
    while (auto update = state.progress->try_recv()) {
      state.progress_text = sanitize_dialog_text(update->text);
      state.cancellable = update->cancellable;
    }
  }
  if (!state.outcome)
    return;
  auto message = state.outcome->poll();
  // Two levels of empty: no outer value means no news yet, so the next tick polls again; an outer
  // value holding nothing counts as a job that ended without an outcome and gets the general
  // failure text.
  if (!message)
    return;
  if (*message) {
    state.result = std::move(**message);
    state.cancellable = false;
  } else {
    state.result = OutcomeMessage{std::string(update_did_not_complete_text())};
  }
  // Dropping the receiver makes the result final, as later ticks return before polling.
  state.outcome.reset();
}

} // namespace

DialogState make_dialog_state(std::optional<UpdateRequest> request, UpdateWorkerServices worker,
                              WorkerStart start_worker) {
  DialogState state;
  state.progress_text = std::string(first_content_text());
  // With no request the timer never starts a worker, and the result set here lets the dialog be
  // closed from the start.
  if (!request)
    state.result = OutcomeMessage{std::string(invalid_request_text())};
  state.request = std::move(request);
  state.worker = std::move(worker);
  state.start_worker = std::move(start_worker);
  return state;
}

std::string sanitize_dialog_text(std::string_view text) {
  std::string kept;
  std::size_t characters = 0;
  for (std::size_t at = 0; at < text.size() && characters < dialog_text_limit;) {
    const auto step = utf8_step(text, at);
    if (step.valid == 0) {
      // Skips malformed bytes. If the step reports neither valid nor bad bytes, it jumps to the
      // end, so the loop always finishes.
      at = step.bad == 0 ? text.size() : at + step.bad;
      continue;
    }
    const auto piece = text.substr(at, step.valid);
    at += step.valid;
    const auto first = static_cast<unsigned char>(piece[0]);
    // The first test drops ASCII controls except 0x09 and 0x0A, so "a\r\nb" becomes "a\nb". The
    // second drops U+0080 to U+009F, encoded as C2 80 to C2 9F; C2 A0, the no-break space, stays.
    // Dropped characters do not count towards the limit.
    const bool control =
        (piece.size() == 1 && ((first <= 0x08) || (first >= 0x0B && first <= 0x1F) || first == 0x7F)) ||
        (piece.size() == 2 && first == 0xC2 && static_cast<unsigned char>(piece[1]) <= 0x9F);
    if (control)
      continue;
    kept += piece;
    ++characters;
  }
  return kept;
}

platform::TaskDialogConfig progress_dialog_config() {
  return platform::TaskDialogConfig{
      .owner = std::nullopt,
      .flags = platform::tdf_allow_dialog_cancellation | platform::tdf_show_marquee_progress_bar |
               platform::tdf_callback_timer,
      .common_buttons = 0,
      .title = std::string(title_text()),
      .main_instruction = std::string(title_text()),
      .main_icon_resource = 1,
      .content = std::string(first_content_text()),
      .buttons = {{cancel_update_button, std::string(pick_localized_text("Cancel update", "取消更新")), "cancel"},
                  {close_button, std::string(pick_localized_text("Close", "关闭")), "close"}},
      .default_button = close_button,
      .width = 340,
      .script_name = "update-progress",
  };
}

// For a button click the return value decides: s_ok lets the dialog close, s_false keeps it open.
std::int32_t progress_dialog_callback(platform::TaskDialogWindow& window, platform::TaskDialogNotification notification,
                                      std::uint64_t wparam, std::int64_t, DialogState& state) {
  switch (notification) {
  case platform::TaskDialogNotification::Created:
    refresh_progress_dialog(state, window);
    return platform::s_ok;
  case platform::TaskDialogNotification::Timer:
    if (state.request)
      start_worker(state);
    take_news(state);
    refresh_progress_dialog(state, window);
    return platform::s_ok;
  case platform::TaskDialogNotification::ButtonClicked:
    if (state.result)
      return platform::s_ok;
    // Cancelling only raises the flag; the dialog stays until the worker reports a result. A
    // second click, or one while the job is not cancellable, changes nothing.
    if (wparam == cancel_update_button && state.cancellable && !state.cancel_requested->load()) {
      state.cancel_requested->store(true);
      refresh_progress_dialog(state, window);
    }
    return platform::s_false;
  default:
    return platform::s_ok;
  }
}

void refresh_progress_dialog(DialogState& state, platform::TaskDialogWindow& window) {
  const bool running = !state.result;
  DialogState::Shown now{content_text(state), running, running && state.cancellable && !state.cancel_requested->load()};
  // `last_shown` is empty on the first call, so that call sends everything, including the disabled
  // Close button of a running job.
  if (state.last_shown == now)
    return;
  window.set_content(now.content);
  window.enable_button(close_button, !running);
  window.enable_button(cancel_update_button, now.cancel_enabled);
  window.set_marquee(running, 30);
  (void)window.show_progress_bar(running);
  state.last_shown = std::move(now);
}

bool start_update_helper_thread(std::function<void()> body) {
  // std::thread throws system_error when it cannot start; the false returned here becomes the
  // failed result in start_worker.
  try {
    std::thread([body = std::move(body)] {
      platform::name_current_thread("tessaline-update-helper");
      body();
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

Result<void> show_progress_dialog(std::optional<UpdateRequest> request, UpdateWorkerServices worker) {
  // The callback holds `state` by reference, which works because the dialog call is modal and
  // returns only after the last notification.
  auto state = make_dialog_state(std::move(request), std::move(worker), start_update_helper_thread);
  const auto shown = platform::run_task_dialog(
      progress_dialog_config(),
      [&state](platform::TaskDialogWindow& window, platform::TaskDialogNotification notification, std::uint64_t wparam,
               std::int64_t lparam) { return progress_dialog_callback(window, notification, wparam, lparam, state); });
  if (!shown)
    return std::unexpected(shown.error());
  // Success means only that the dialog was shown; how the update ended is not passed on.
  return {};
}

} // namespace tessaline::updater
