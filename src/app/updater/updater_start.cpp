#include "app/updater/updater_start.hpp"

#include "platform/message_box.hpp"

namespace tessaline::updater {

void run_updater(std::span<const std::string> arguments, const UpdaterStartServices& services) {
  if (auto shown = services.show_progress_dialog(parse_update_request(arguments)); !shown)
    services.show_message_box("Tessaline Update", shown.error().message, platform::mb_iconerror);
}

} // namespace tessaline::updater
