#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/update/manifest_verification.hpp"
#include "app/update/update_job_context.hpp"
#include "app/update/update_root.hpp"
#include "app/update/update_settings.hpp"
#include "app/update/update_urls.hpp"
#include "platform/child_process.hpp"
#include "support/base64.hpp"
#include "support/crypto/sha256.hpp"
#include "support/hex.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/scratch_environment.hpp"
#include "tests/support/update_test_hosts.hpp"

// Releases as the test update server publishes them: manifests for the test hosts, signed by the test root key with
// openssl, and the receipt trust that accepts them.
namespace tessaline::testing {

using update::manifest_signature_label;
using update::PackageKind;
using update::ReceiptTrust;
using update::UpdateHosts;
using update::VerifiedManifest;

// Runs a tool to the end and gives what it printed; an empty text (and a test failure) when it could not.
inline std::string run_tool(std::vector<std::string> argv) {
  auto child = platform::ChildProcess::start({std::move(argv), {}, false, true, false});
  if (!child) {
    ADD_FAILURE() << child.error().message;
    return {};
  }
  auto output = child->read_stdout_to_end(std::chrono::seconds(60));
  auto status = child->wait(std::chrono::seconds(60));
  if (!output || !status || *status != 0) {
    ADD_FAILURE() << "tool failed";
    return {};
  }
  return *output;
}

inline const std::filesystem::path& test_root_private_key() {
  static const std::filesystem::path path =
      std::filesystem::path(TESSALINE_FIXTURES_DIR) / "update/test-update-root.pem";
  return path;
}

// The public half of an openssl Ed25519 key, as the 44 Base64 characters the update client takes.
inline std::string openssl_public_key(const std::filesystem::path& private_key) {
  const std::string der = run_tool({"openssl", "pkey", "-in", private_key.string(), "-pubout", "-outform", "DER"});
  if (der.size() < 32)
    return {};
  const std::string raw = der.substr(der.size() - 32);
  return base64_encode({reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()});
}

// The signature text of the manifest: label, zero byte, manifest bytes, signed by openssl, in Base64.
inline std::string openssl_signature(const std::filesystem::path& private_key, std::string_view manifest) {
  ScratchFolder scratch;
  std::string message(manifest_signature_label);
  message.push_back('\0');
  message.append(manifest);
  write_bytes(scratch.path() / "message", message);
  run_tool({"openssl", "pkeyutl", "-sign", "-rawin", "-inkey", private_key.string(), "-in",
            (scratch.path() / "message").string(), "-out", (scratch.path() / "signature").string()});
  const std::string raw = read_bytes(scratch.path() / "signature");
  return base64_encode({reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()});
}

inline std::string digest_of(char c) { return std::string(64, c); }

// A manifest for 1.2.3 that passes every rule, artifacts on the download host.
inline nlohmann::ordered_json valid_manifest() {
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  const char* names[] = {"tessaline-app.exe", "tessaline-settings.exe", "tessaline-updater.exe", "README.txt",
                         "THIRD_PARTY_NOTICES.txt"};
  char digit = '1';
  for (const char* name : names)
    files.push_back({{"path", name}, {"size", 1000}, {"sha256", digest_of(digit++)}});
  auto artifact = [&](const char* kind, const std::string& url, char digest) {
    return nlohmann::ordered_json{
        {"kind", kind}, {"url", url}, {"size", 5000}, {"sha256", digest_of(digest)}, {"files", files}};
  };
  return {{"schema", 1},
          {"key_id", "tessaline-windows-update-v1"},
          {"product", "com.tessaline.windows"},
          {"channel", "stable"},
          {"platform", "windows"},
          {"arch", "x86_64"},
          {"version", "1.2.3"},
          {"release_seq", 1000002000003ull},
          {"min_windows_build", 19041},
          {"minimum_updater", 1},
          {"artifacts",
           {artifact("installer",
                     "https://download.tessaline.test/tessaline/windows/Tessaline-1.2.3-windows-x64-setup.exe", 'a'),
            artifact("portable", "https://download.tessaline.test/tessaline/windows/Tessaline-1.2.3-windows-x64.zip",
                     'b')}}};
}

// valid_manifest() as the given version and release sequence, its artifacts named for it.
inline nlohmann::ordered_json manifest_json_for(const std::string& version, std::uint64_t release_seq) {
  auto manifest = valid_manifest();
  manifest["version"] = version;
  manifest["release_seq"] = release_seq;
  for (auto& artifact : manifest["artifacts"]) {
    std::string url = artifact["url"];
    url.replace(url.find("1.2.3"), 5, version);
    artifact["url"] = url;
  }
  return manifest;
}

// valid_manifest() as the given version, its artifacts named for it, with that minimum Windows build.
inline std::string manifest_of(const std::string& version, std::uint32_t min_build = 19041) {
  std::uint64_t seq = 0;
  std::size_t start = 0;
  for (int part = 0; part < 3; ++part) {
    const std::size_t end = version.find('.', start);
    seq = seq * 1'000'000 + std::stoull(version.substr(start, end - start));
    start = end + 1;
  }
  auto manifest = manifest_json_for(version, seq);
  manifest["min_windows_build"] = min_build;
  return manifest.dump();
}

// The SHA-256 of the bytes, as 64 lower-case hexadecimal digits.
inline std::string sha_hex(std::string_view bytes) { return hex_encode(crypto::sha256(crypto::as_bytes(bytes))); }

// Receipts signed by the test root key for the test hosts.
inline const ReceiptTrust& test_receipt_trust() {
  static const ReceiptTrust value{update::load_update_root(openssl_public_key(test_root_private_key())).value(),
                                  test_hosts()};
  return value;
}

// One release as the test server publishes it: its two packages and its manifest, signed by the test root key,
// whose payload inventory is `files` (name to bytes).
struct TestRelease {
  std::string version;
  std::string setup;    // the installer package
  std::string portable; // the portable archive
  std::string manifest;
  std::string signature;

  std::string setup_url() const {
    return update::artifact_file_url(version, PackageKind::installer, false, test_hosts());
  }
  std::string portable_url() const {
    return update::artifact_file_url(version, PackageKind::portable, false, test_hosts());
  }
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
  return update::verify_manifest(release.manifest, release.signature, test_receipt_trust().root, test_hosts()).value();
}

inline const std::string latest_manifest_url = "https://download.tessaline.test/tessaline/windows/updates-v1";
inline std::string pinned_manifest_url(const std::string& version) {
  return "https://download.tessaline.test/tessaline/windows/releases/v" + version + "/updates-v1";
}

} // namespace tessaline::testing
