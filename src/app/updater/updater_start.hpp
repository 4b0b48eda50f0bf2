#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/updater/update_request.hpp"
#include "support/result.hpp"

namespace tessaline::updater {

struct UpdaterStartServices {
  std::function<Result<void>(std::optional<UpdateRequest>)> show_progress_dialog;
  // Caption, text and flags of a message box without an owner.
  std::function<void(std::string_view caption, std::string_view text, std::uint32_t flags)> show_message_box;
};

// The updater's whole run: the command line (the program path left out) becomes a request or none, and the
// progress dialog shows it; a dialog that cannot be shown is reported in an error box instead. Nothing fails
// further: how a job went is in its journal.
void run_updater(std::span<const std::string> arguments, const UpdaterStartServices& services);

} // namespace tessaline::updater
