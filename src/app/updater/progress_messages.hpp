#pragma once

#include <string_view>

#include "app/updater/update_outcome.hpp"
#include "support/channels/queue.hpp"

namespace tessaline::updater {

using ProgressSender = channels::Sender<ProgressUpdate>;

// Hands the dialog one line of progress, in the interface language the process settled on, without waiting. A dialog
// that is gone is not an error: the job goes on without it.
void send_progress(const ProgressSender& progress, std::string_view english, std::string_view chinese,
                   bool cancellable);

} // namespace tessaline::updater
