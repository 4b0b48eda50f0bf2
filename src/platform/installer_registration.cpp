#include "platform/install_facts.hpp"
#include "platform/registry.hpp"

#ifndef TESSALINE_INSTALLER_REGISTRATION_KEY
#error "TESSALINE_INSTALLER_REGISTRATION_KEY comes from the build"
#endif

namespace tessaline::platform {

std::string installer_registration_key() {
  return std::string(uninstall_key) + "\\" + TESSALINE_INSTALLER_REGISTRATION_KEY;
}

} // namespace tessaline::platform
