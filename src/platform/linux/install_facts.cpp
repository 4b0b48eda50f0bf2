#include "platform/install_facts.hpp"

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

std::unique_ptr<InstallFacts> make_install_facts() {
  // Linux has no package identity and no installer registry; the build is the one the rest of this layer reports.
  FixedInstallValues values;
  values.windows_build = platform::windows_build_text();
  return make_fixed_install_facts(std::move(values));
}

} // namespace tessaline::platform
