#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace tessaline::platform {

// FILEOPENDIALOGOPTIONS bits.
inline constexpr std::uint32_t fos_overwriteprompt = 0x00000002;
inline constexpr std::uint32_t fos_nochangedir = 0x00000008;
inline constexpr std::uint32_t fos_forcefilesystem = 0x00000040;
inline constexpr std::uint32_t fos_pathmustexist = 0x00000800;
inline constexpr std::uint32_t fos_filemustexist = 0x00001000;

struct FileType {
  std::string name;    // "Text"
  std::string pattern; // "*.txt"
  bool operator==(const FileType&) const = default;
};

enum class FileDialogKind { open, save };

struct FileDialogSpec {
  FileDialogKind kind = FileDialogKind::open;
  std::uint32_t options = 0;
  std::vector<FileType> types;
  std::string default_extension; // save only
  std::string file_name;         // save only
};

// The common file dialog, owned by `owner`: the chosen file system path, nothing when the user cancelled.
Result<std::optional<std::filesystem::path>> show_file_dialog(std::optional<std::uint64_t> owner,
                                                              const FileDialogSpec& spec);

} // namespace tessaline::platform
