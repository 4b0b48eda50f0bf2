#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clipboard.hpp"
#include "platform/file_dialog.hpp"
#include "support/result.hpp"

namespace tessaline::settings_app {

inline constexpr std::string_view diagnostics_file_name = "Tessaline-Diagnostics.txt";

// The error box of the settings program: `text` under the caption "Tessaline" with the error icon.
void show_error_box(std::optional<std::uint64_t> owner, std::string_view text);

// The file dialog of the diagnostics export (save) and of the application picker (open): the chosen path, or
// nothing when the user cancelled.
platform::FileDialogSpec diagnostics_dialog_spec(bool save);
Result<std::optional<std::filesystem::path>> save_diagnostics_dialog(std::optional<std::uint64_t> owner, bool save);

// `text` as the clipboard holds it: UTF-16 ending in one NUL; nothing for text that is not UTF-8.
std::optional<std::u16string> clipboard_text(std::string_view text);

using ClipboardOpener = std::function<Result<std::unique_ptr<platform::OpenClipboard>>(std::optional<std::uint64_t>)>;

// Replaces the clipboard's contents with `text`.
Result<void> copy_diagnostics_to_clipboard(std::optional<std::uint64_t> owner, std::string_view text,
                                           const ClipboardOpener& open = platform::open_clipboard);

} // namespace tessaline::settings_app
