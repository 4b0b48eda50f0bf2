#pragma once

#include <memory>
#include <optional>
#include <string>

#include "support/result.hpp"

namespace tessaline::platform {

// Whether the program runs with a package identity (a store package), which takes updates out of its hands.
enum class PackageIdentity { packaged, unpackaged, unknown };

// The facts about the running Windows installation that update decisions read.
class InstallFacts {
public:
  virtual ~InstallFacts() = default;
  virtual PackageIdentity package_identity() const = 0;
  // The folder the installer registered ("InstallLocation" of its uninstall entry); nothing when it registered none.
  virtual Result<std::optional<std::string>> installer_location() const = 0;
  // The build number as the system stores it.
  virtual Result<std::string> windows_build_text() const = 0;
};

// Values that stand in for the system's where there is no Windows to ask.
struct FixedInstallValues {
  PackageIdentity package = PackageIdentity::unpackaged;
  Result<std::optional<std::string>> installer_location = std::optional<std::string>{};
  Result<std::string> windows_build = std::string("19045"); // Windows 10 22H2
};

std::unique_ptr<InstallFacts> make_fixed_install_facts(FixedInstallValues values);

// The per-user uninstall key the installer registers under (a build setting, TESSALINE_INSTALLER_REGISTRATION_KEY):
// "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" and that name.
std::string installer_registration_key();
// Its "InstallLocation" value: nothing when the installer registered none.
Result<std::optional<std::string>> registered_install_location();

// This machine's facts. On Linux: an unpackaged program, the registration and build of the registry folder.
std::unique_ptr<InstallFacts> make_install_facts();

} // namespace tessaline::platform
