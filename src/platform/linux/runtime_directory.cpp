#include "platform/runtime_directory.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/system_error.hpp"

namespace tessaline::platform {
namespace {

std::filesystem::path make_runtime_root(const char* runtime) {
  if (runtime != nullptr && runtime[0] != '\0')
    return std::filesystem::path(runtime) / "tessaline";
  return std::filesystem::path("/tmp") / ("tessaline-" + std::to_string(::getuid()));
}

// The root last made, per thread, for the variable's value it was made from, with the named objects' paths made
// under it: named objects are opened several times a second, and building a path splits it into its parts each
// time. Everything is made anew once the variable says otherwise.
struct RememberedRoot {
  bool known = false;
  bool set = false;
  std::string value;
  std::filesystem::path root;
  std::vector<std::pair<std::string, std::filesystem::path>> objects; // file name, path
};

RememberedRoot& remembered_root() {
  thread_local RememberedRoot remembered;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const bool set = runtime != nullptr && runtime[0] != '\0';
  if (!remembered.known || remembered.set != set || (set && remembered.value != runtime)) {
    remembered.root = make_runtime_root(runtime);
    remembered.value = set ? runtime : "";
    remembered.set = set;
    remembered.objects.clear();
    remembered.known = true;
  }
  return remembered;
}

// Made if missing, and checked at every use.
Result<void> make_private_folder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return linux_os::system_failure(errno);
  // In a shared /tmp someone else could have made the folder first: only one of our own, private folder will do.
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0)
    return linux_os::system_failure(errno);
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
    return fail("runtime folder {} is not a folder of this user", folder.string());
  if ((info.st_mode & 0077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
    return linux_os::system_failure(errno);
  return {};
}

} // namespace

Result<std::filesystem::path> runtime_directory() {
  const auto& folder = remembered_root().root;
  TRY_VOID(make_private_folder(folder));
  return folder;
}

std::optional<std::filesystem::path> existing_runtime_directory() {
  const auto& folder = remembered_root().root;
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
    return std::nullopt;
  return folder;
}

Result<std::filesystem::path> named_object_path(std::string_view name, std::string_view suffix) {
  // Windows' per-logon namespace prefix is what the per-user runtime folder already gives us.
  constexpr std::string_view local_prefix = "Local\\";
  if (name.starts_with(local_prefix))
    name.remove_prefix(local_prefix.size());
  if (name.empty())
    return fail("named object has an empty name");
  std::string file(name);
  for (char& c : file)
    if (c == '/' || c == '\\')
      c = '_';
  if (file == "." || file == "..")
    file.insert(0, "_");
  file += suffix;
  auto& remembered = remembered_root();
  TRY_VOID(make_private_folder(remembered.root));
  for (const auto& [known, path] : remembered.objects)
    if (known == file)
      return path;
  // A program opens a handful of named objects; a bound keeps a caller that makes names anew from growing it.
  constexpr std::size_t most_remembered = 32;
  auto path = remembered.root / file;
  if (remembered.objects.size() < most_remembered)
    remembered.objects.emplace_back(std::move(file), path);
  return path;
}

} // namespace tessaline::platform
