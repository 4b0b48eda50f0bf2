#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessaline::platform::linux_os {

// The dialog stand-in's answers. TESSALINE_DIALOG_SCRIPT names a text file with one "DIALOG ANSWER" per line
// (blank lines and lines starting with '#' are skipped); the first line for a dialog answers it. Nothing when no
// script is set, it cannot be read, or it has no line for that dialog: the dialog's default then holds.
std::optional<std::string> scripted_dialog_answer(std::string_view dialog);

// What a shown dialog said and how it was answered, printed to standard error for whoever watches the program.
void print_dialog(std::string_view dialog, std::string_view text, std::string_view answer);

} // namespace tessaline::platform::linux_os
