#include "platform/file_dialog.hpp"

#include <utility>

#include <fmt/format.h>

#include "platform/linux/dialog_script.hpp"

namespace tessaline::platform {
namespace {

constexpr std::pair<std::uint32_t, std::string_view> option_names[] = {{fos_overwriteprompt, "overwrite-prompt"},
                                                                       {fos_nochangedir, "no-change-dir"},
                                                                       {fos_forcefilesystem, "force-file-system"},
                                                                       {fos_pathmustexist, "path-must-exist"},
                                                                       {fos_filemustexist, "file-must-exist"}};

std::string describe(const FileDialogSpec& spec) {
  std::string text = "types";
  for (const auto& type : spec.types)
    text += fmt::format(" \"{}\" {}", type.name, type.pattern);
  if (!spec.file_name.empty())
    text += fmt::format("; name \"{}\"", spec.file_name);
  if (!spec.default_extension.empty())
    text += fmt::format("; extension \"{}\"", spec.default_extension);
  text += "; options";
  for (const auto& [bit, name] : option_names)
    if ((spec.options & bit) != 0)
      text += fmt::format(" {}", name);
  return text;
}

} // namespace

// The dialog stand-in: the script's answer is "cancel" or the chosen path; without one the user cancels.
Result<std::optional<std::filesystem::path>> show_file_dialog(std::optional<std::uint64_t>,
                                                              const FileDialogSpec& spec) {
  const std::string_view dialog = spec.kind == FileDialogKind::save ? "file-save" : "file-open";
  const auto answer = linux_os::scripted_dialog_answer(dialog).value_or("cancel");
  linux_os::print_dialog(dialog, describe(spec), answer);
  if (answer == "cancel" || answer.empty())
    return std::optional<std::filesystem::path>{};
  return std::optional<std::filesystem::path>{std::filesystem::path(answer)};
}

} // namespace tessaline::platform
