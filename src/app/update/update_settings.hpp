#pragma once

#include <string>
#include <string_view>

namespace tessaline::update {

// Prefix of every signed update manifest message: these 35 bytes, one zero byte, then the manifest bytes. The
// release signer uses the same label; changing it invalidates every signature ever made.
inline constexpr std::string_view manifest_signature_label = "Tessaline Windows update manifest/1";
static_assert(manifest_signature_label.size() == 35);

// The hosts update documents and artifacts may come from, in lower case.
struct UpdateHosts {
  std::string download_host;    // the maker's download host
  std::string code_web_host;    // the code-hosting service's web host
  std::string code_asset_host;  // its release-asset host
  std::string code_object_host; // its object host
  bool operator==(const UpdateHosts&) const = default;
};

// What the update client trusts: the update root key (44 characters of standard Base64) and the hosts. The
// receiver hands it the values built into the program; tests hand their own.
struct UpdateTrustSettings {
  std::string root_key;
  UpdateHosts hosts;
  bool operator==(const UpdateTrustSettings&) const = default;
};

// The values this program was built with (CMake: TESSALINE_UPDATE_ROOT_KEY and the TESSALINE_UPDATE_*_HOST
// settings, or the test values of TESSALINE_UPDATE_TEST_VALUES). Nothing here is ever read from the environment or
// a file.
const UpdateTrustSettings& built_in_update_settings();

} // namespace tessaline::update
