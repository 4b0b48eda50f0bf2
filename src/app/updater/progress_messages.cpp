#include "app/updater/progress_messages.hpp"

#include <string>

#include "app/records/native_language.hpp"

namespace tessaline::updater {

void send_progress(const ProgressSender& progress, std::string_view english, std::string_view chinese,
                   bool cancellable) {
  (void)progress.try_send(ProgressUpdate{std::string(records::pick_localized_text(english, chinese)), cancellable});
}

} // namespace tessaline::updater
