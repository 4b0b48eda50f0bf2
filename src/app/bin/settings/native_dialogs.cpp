#include "app/bin/settings/native_dialogs.hpp"

#include <algorithm>

#include "platform/message_box.hpp"
#include "support/utf8.hpp"

namespace tessaline::settings_app {

void show_error_box(std::optional<std::uint64_t> owner, std::string_view text) {
  // Windows takes the text as UTF-16: one that does not convert is shown empty.
  const std::string_view shown = is_valid_utf8(text) ? text : std::string_view{};
  platform::show_message_box(owner, shown, "Tessaline", platform::mb_iconerror);
}

platform::FileDialogSpec diagnostics_dialog_spec(bool save) {
  platform::FileDialogSpec spec;
  if (save) {
    spec.kind = platform::FileDialogKind::save;
    spec.options = platform::fos_overwriteprompt | platform::fos_nochangedir | platform::fos_forcefilesystem;
    spec.types = {{"Text", "*.txt"}};
    spec.default_extension = "txt";
    spec.file_name = std::string(diagnostics_file_name);
  } else {
    spec.kind = platform::FileDialogKind::open;
    spec.options = platform::fos_nochangedir | platform::fos_forcefilesystem | platform::fos_pathmustexist |
                   platform::fos_filemustexist;
    spec.types = {{"Applications", "*.exe"}};
  }
  return spec;
}

Result<std::optional<std::filesystem::path>> save_diagnostics_dialog(std::optional<std::uint64_t> owner, bool save) {
  return platform::show_file_dialog(owner, diagnostics_dialog_spec(save));
}

std::optional<std::u16string> clipboard_text(std::string_view text) {
  auto units = utf8_to_utf16(text);
  if (!units)
    return std::nullopt;
  units->push_back(u'\0');
  return units;
}

Result<void> copy_diagnostics_to_clipboard(std::optional<std::uint64_t> owner, std::string_view text,
                                           const ClipboardOpener& open) {
  const auto units = clipboard_text(text);
  if (!units)
    return fail("the diagnostic text is not valid UTF-8");
  // The clipboard is closed when `clipboard` goes, on every path after it opened.
  auto clipboard = TRY(open(owner));
  TRY_VOID(clipboard->empty());
  const auto memory = TRY(clipboard->allocate(units->size()));
  char16_t* target = clipboard->lock(memory);
  if (target == nullptr) {
    clipboard->free(memory);
    return fail("could not lock diagnostic clipboard data");
  }
  std::copy(units->begin(), units->end(), target);
  clipboard->unlock(memory);
  if (auto set = clipboard->set_unicode_text(memory); !set) {
    clipboard->free(memory);
    return std::unexpected(set.error());
  }
  return {};
}

} // namespace tessaline::settings_app
