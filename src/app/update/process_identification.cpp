/*
 * Finds running product processes and proves that a process is still the one recorded.
 * identify_tessaline_process narrows a snapshot by name, then by folder, and passes each match to
 * check_update_process_identity, which opens the process again and compares it.
 */
#include "app/update/process_identification.hpp"

#include <algorithm>

#include "app/update/install_paths.hpp"
#include "app/update/process_checks.hpp"
#include "platform/process_snapshot.hpp"

namespace tessaline::update {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_product_executable(std::string_view name) {
  return std::ranges::any_of(product_executable_names, [&](std::string_view product) {
    // Only the process name is lowered, so the entries of product_executable_names must be
    // lowercase.
    return std::ranges::equal(name, product, [](char a, char b) { return ascii_lower(a) == b; });
  });
}

// Whether the executable lies directly in the folder.
bool runs_from(const ProcessIdentity& identity, const std::filesystem::path& folder) {
  const auto& executable = identity.executable;
  return executable.has_relative_path() && executable.parent_path() != executable &&
         same_install_path(executable.parent_path(), folder);
}

} // namespace

Result<OpenedProcess> check_update_process_identity(const ProcessIdentity& expected) {
  platform::ProcessHandle handle = TRY(platform::open_process(expected.pid));
  ProcessIdentity found = TRY(process_identity(handle));
  // Process IDs are reused; the start time tells a later process with the same ID apart.
  if (found.pid != expected.pid || found.created != expected.created || found.executable != expected.executable)
    return fail("process creation or executable identity changed");
  const std::string owner = TRY(process_owner_sid(handle));
  if (owner != current_process_owner_sid())
    return fail("update process belongs to another account");
  // Hands over the handle the checks were made on, so the caller waits on that very process.
  return OpenedProcess{std::move(found), std::move(handle)};
}

Result<std::vector<ProcessIdentity>> identify_tessaline_process(const std::filesystem::path& install_root) {
  const auto snapshot = TRY(platform::snapshot_processes());
  std::vector<ProcessIdentity> found;
  for (const auto& entry : snapshot) {
    if (!is_product_executable(entry.name))
      continue;
    auto identity = process_identity_by_pid(entry.pid);
    // Its folder is unknown at this point, so it might run from install_root and cannot be
    // skipped.
    if (!identity)
      return fail("cannot identify an existing Tessaline process: {}", identity.error().message);
    if (!runs_from(*identity, install_root))
      continue;
    TRY(check_update_process_identity(*identity));
    found.push_back(std::move(*identity));
  }
  return found;
}

} // namespace tessaline::update
