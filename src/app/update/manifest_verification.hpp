#pragma once

#include <string>
#include <string_view>

#include "app/update/update_records.hpp"
#include "app/update/update_root.hpp"
#include "app/update/update_settings.hpp"
#include "support/result.hpp"

namespace tessaline::update {

inline constexpr std::size_t max_manifest_size = 65536;
inline constexpr std::size_t max_signature_size = 256;
inline constexpr std::uint64_t max_artifact_size = 268435456;         // 256 MiB, also the limit of one payload file
inline constexpr std::uint64_t max_expanded_payload_size = 536870912; // 512 MiB, the five payload files together

// A manifest that passed every check, with the bytes it was verified from. Whoever keeps a manifest keeps these two
// byte strings unchanged and verifies them again when reading them back.
struct VerifiedManifest {
  Manifest manifest;
  std::string manifest_bytes;
  std::string signature_text; // as received, line ending included
  bool from_code_host = false;
};

// Checks the signature over label ‖ 0x00 ‖ the bytes, then the manifest's rules, in a fixed order; the first rule
// that fails gives its error and nothing of the manifest is used. The signature is checked before the bytes are
// parsed at all.
Result<VerifiedManifest> verify_manifest(std::string_view manifest_bytes, std::string_view signature_text,
                                         const UpdateRoot& root, const UpdateHosts& hosts);

// The error of a signature that does not verify against the root, which callers may answer with one fresh fetch.
inline constexpr std::string_view untrusted_signature_message = "update signature is not trusted";
inline bool is_untrusted_signature(const Error& error) { return error.message == untrusted_signature_message; }

} // namespace tessaline::update
