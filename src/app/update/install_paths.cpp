/*
 * Turns a folder path into its resolved form, or refuses it when a link redirects any part of it.
 * The running program's folder is found first and then goes through the same check. Links are
 * looked for along the path as given and again along the resolved one.
 */
#include "app/update/install_paths.hpp"

#include "platform/path_inspection.hpp"
#include "platform/program_launch.hpp"

namespace tessaline::update {
namespace {

// A trailing separator would make the look-ups follow a final link; the folder is named without it.
std::filesystem::path without_trailing_separator(std::filesystem::path path) {
  // "/opt/app/" has no file name, so its parent "/opt/app" is taken; a bare root has no relative
  // path and stays as it is.
  while (path.has_relative_path() && !path.has_filename())
    path = path.parent_path();
  return path;
}

Result<void> check_no_redirect_along(const std::filesystem::path& path) {
  // Goes from the path up to and including the root: "/opt/app", "/opt", "/".
  for (std::filesystem::path current = path;; current = current.parent_path()) {
    if (TRY(platform::inspect_path(current)).redirects)
      return fail("reparse path is not allowed");
    if (current == current.root_path() || !current.has_relative_path())
      return {};
  }
}

} // namespace

Result<std::filesystem::path> check_install_path(const std::filesystem::path& given) {
  if (!given.is_absolute())
    return fail("installation path must be absolute");
  const std::filesystem::path path = without_trailing_separator(given);
  if (TRY(platform::inspect_path(path)).kind != platform::ObjectKind::directory)
    return fail("installation root is not a regular directory");
  if (TRY(platform::is_network_or_device_path(path)))
    return fail("network/device installation paths are not supported");
  TRY_VOID(check_no_redirect_along(path));
  // Resolving follows links, so it comes after the walk that must see them.
  std::filesystem::path resolved = TRY(platform::resolve_path(path));
  TRY_VOID(check_no_redirect_along(resolved));
  return resolved;
}

Result<std::filesystem::path> unchecked_executable_directory() {
  const std::filesystem::path executable = TRY(platform::current_executable());
  // A root is its own parent and would give no real folder.
  if (!executable.has_relative_path() || executable.parent_path() == executable)
    return fail("missing executable directory");
  return executable.parent_path();
}

Result<std::filesystem::path> executable_directory() {
  return check_install_path(TRY(unchecked_executable_directory()));
}

bool same_install_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  const auto resolved_a = platform::resolve_path(a);
  const auto resolved_b = platform::resolve_path(b);
  return resolved_a && resolved_b && platform::same_resolved_path(*resolved_a, *resolved_b);
}

} // namespace tessaline::update
