#pragma once

#include "app/bin/settings/ui_event.hpp"
#include "app/bin/settings/ui_state.hpp"
#include "support/channels/queue.hpp"
#include "support/result.hpp"

namespace tessaline::settings_app {

// A token that makes the status poll thread read status.json at once.
struct PollWake {};

// The UI loop on the main thread until the window closes (no error) or something ends it (the error).
Result<void> run_settings_loop(UiState& state, channels::Receiver<UiEvent>& events, channels::Sender<PollWake> wake);

// Posts the state snapshot when it differs from the last one posted (only once the page is ready).
Result<void> send_state_snapshot(UiState& state);
// Shows `pane`: ends a recording (telling the page) and, once ready, tells the page.
Result<void> navigate_pane(UiState& state, int pane);

} // namespace tessaline::settings_app
