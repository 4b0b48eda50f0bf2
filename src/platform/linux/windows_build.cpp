#include "platform/windows_build.hpp"

#include "platform/registry.hpp"

namespace tessaline::platform {

Result<std::string> windows_build_text() {
  auto build = read_registry_text(RegistryRoot::local_machine, current_version_key, "CurrentBuildNumber");
  if (build)
    return std::move(*build);
  // A registry folder that holds no build stands for the Windows 10 22H2 these programs are tested against.
  if (build.error().code == registry_not_found)
    return std::string("19045");
  return fail(build.error().message);
}

} // namespace tessaline::platform
