#include "platform/install_facts.hpp"

#include "platform/registry.hpp"
#include "platform/windows_build.hpp"

namespace tessaline::platform {
namespace {

class FixedInstallFacts final : public InstallFacts {
public:
  explicit FixedInstallFacts(FixedInstallValues values) : values_(std::move(values)) {}
  PackageIdentity package_identity() const override { return values_.package; }
  Result<std::optional<std::string>> installer_location() const override { return values_.installer_location; }
  Result<std::string> windows_build_text() const override { return values_.windows_build; }

private:
  FixedInstallValues values_;
};

} // namespace

std::unique_ptr<InstallFacts> make_fixed_install_facts(FixedInstallValues values) {
  return std::make_unique<FixedInstallFacts>(std::move(values));
}

Result<std::optional<std::string>> registered_install_location() {
  auto location = read_registry_text(RegistryRoot::current_user, installer_registration_key(), "InstallLocation");
  if (location)
    return std::optional<std::string>(std::move(*location));
  if (location.error().code == registry_not_found)
    return std::optional<std::string>{};
  return fail(location.error().message);
}

std::unique_ptr<InstallFacts> make_install_facts() {
  // Linux has no package identity; the installer's registration and the build come from the registry folder.
  FixedInstallValues values;
  values.installer_location = registered_install_location();
  values.windows_build = platform::windows_build_text();
  return make_fixed_install_facts(std::move(values));
}

} // namespace tessaline::platform
