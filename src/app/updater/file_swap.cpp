#include "app/updater/file_swap.hpp"

#include <algorithm>
#include <string>

#include "app/update/installation_checks.hpp"
#include "app/update/updater_handoff.hpp"
#include "platform/file_replace.hpp"
#include "platform/path_inspection.hpp"

namespace tessaline::updater {
namespace {

bool is_transaction_id(std::string_view id) {
  return id.size() == 32 &&
         std::ranges::all_of(id, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Whatever an earlier attempt left at the temporary path goes, unless it is a link, which could lead the copy
// anywhere.
Result<void> clear_temporary_path(const std::filesystem::path& path) {
  auto entry = platform::inspect_path(path);
  if (!entry)
    return {};
  if (entry->kind == platform::ObjectKind::link || entry->redirects)
    return fail("temporary path is a reparse point");
  if (auto removed = platform::remove_file(path); !removed)
    return fail(removed.error().message);
  return {};
}

} // namespace

std::filesystem::path swap_temporary_path(const std::filesystem::path& install_root, std::string_view transaction,
                                          std::string_view path) {
  return install_root / (".tessaline-" + std::string(transaction) + "-" + std::string(path) + ".tmp");
}

std::vector<update::PayloadFile> swap_order(std::span<const update::PayloadFile> files) {
  std::vector<update::PayloadFile> ordered(files.begin(), files.end());
  std::ranges::stable_partition(ordered,
                                [](const update::PayloadFile& file) { return file.path != "tessaline-app.exe"; });
  return ordered;
}

Result<void> replace_installation_files(const std::filesystem::path& source, const std::filesystem::path& install_root,
                                        std::span<const update::PayloadFile> files, std::string_view transaction,
                                        const update::PassPointHook* pass) {
  if (!is_transaction_id(transaction))
    return fail("invalid transaction ID");
  std::size_t number = 0;
  for (const auto& file : swap_order(files)) {
    update::pass_point(pass, "swap:" + std::to_string(++number));
    const auto temporary = swap_temporary_path(install_root, transaction, file.path);
    TRY_VOID(clear_temporary_path(temporary));
    TRY_VOID(update::copy_file_checked(source / file.path, temporary, file));
    if (auto moved = platform::move_replacing(temporary, install_root / file.path, true); !moved)
      return fail(moved.error().message);
  }
  TRY(update::verify_installed_files(files, install_root));
  return {};
}

} // namespace tessaline::updater
