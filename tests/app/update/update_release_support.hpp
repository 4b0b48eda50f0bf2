#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "app/update/manifest_verification.hpp"
#include "app/update/update_root.hpp"
#include "app/update/update_urls.hpp"
#include "tests/app/update/staged_job_support.hpp"
#include "tests/app/update/update_test_support.hpp"

namespace tessaline::update::test {

// One release as the test server publishes it: its two packages and its manifest, signed by the test root key,
// whose payload inventory is `files` (name to bytes).
struct TestRelease {
  std::string version;
  std::string setup;    // the installer package
  std::string portable; // the portable archive
  std::string manifest;
  std::string signature;

  std::string setup_url() const { return artifact_file_url(version, PackageKind::installer, false, test_hosts()); }
  std::string portable_url() const { return artifact_file_url(version, PackageKind::portable, false, test_hosts()); }
};

inline TestRelease make_test_release(const std::string& version, const std::map<std::string, std::string>& files,
                                     std::string setup, std::string portable, std::uint32_t min_build = 19041) {
  auto manifest = nlohmann::ordered_json::parse(manifest_of(version, min_build));
  nlohmann::ordered_json inventory = nlohmann::ordered_json::array();
  for (const auto& [name, bytes] : files)
    inventory.push_back({{"path", name}, {"size", bytes.size()}, {"sha256", sha_hex(bytes)}});
  for (auto& artifact : manifest["artifacts"]) {
    const std::string& bytes = artifact["kind"] == "installer" ? setup : portable;
    artifact["size"] = bytes.size();
    artifact["sha256"] = sha_hex(bytes);
    artifact["files"] = inventory;
  }
  TestRelease release{version, std::move(setup), std::move(portable), manifest.dump(), {}};
  release.signature = openssl_signature(test_root_private_key(), release.manifest);
  return release;
}

// The release's manifest as verified by the update client.
inline VerifiedManifest verified(const TestRelease& release) {
  return verify_manifest(release.manifest, release.signature, test_receipt_trust().root, test_hosts()).value();
}

inline const std::string latest_manifest_url = "https://download.tessaline.test/tessaline/windows/updates-v1";
inline std::string pinned_manifest_url(const std::string& version) {
  return "https://download.tessaline.test/tessaline/windows/releases/v" + version + "/updates-v1";
}

} // namespace tessaline::update::test
