#include "platform/message_box.hpp"

#include "platform/linux/dialog_script.hpp"

namespace tessaline::platform {

// The dialog stand-in prints the box; its one button is the answer unless the script says otherwise.
void show_message_box(std::optional<std::uint64_t>, std::string_view text, std::string_view, std::uint32_t flags) {
  const std::string_view dialog = (flags & mb_iconerror) != 0 ? "error" : "message";
  const auto answer = linux_os::scripted_dialog_answer(dialog);
  linux_os::print_dialog(dialog, text, answer.value_or("ok"));
}

// A question with no line in the script gets the box's default button, OK.
bool ask_message_box(std::optional<std::uint64_t>, std::string_view text, std::string_view, std::uint32_t,
                     std::string_view dialog) {
  const auto answer = linux_os::scripted_dialog_answer(dialog).value_or("ok");
  linux_os::print_dialog(dialog, text, answer);
  return answer == "ok";
}

} // namespace tessaline::platform
