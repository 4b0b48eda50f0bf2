/*
 * Decides whether a signed manifest may be used, in stages that each rely on the one before.
 * verify_manifest bounds the input, proves the signature over the raw bytes and only then parses
 * them. The fixed identity fields, the version and the pair of packages come next, then each
 * package on its own, and last the two payloads against each other. TRY and TRY_VOID pass the
 * first failure straight out, so a VerifiedManifest is built only after all stages have succeeded.
 */
#include "app/update/manifest_verification.hpp"

#include <algorithm>
#include <array>
#include <tuple>

#include "app/update/update_record_codecs.hpp"
#include "app/update/update_urls.hpp"
#include "app/update/update_version.hpp"
#include "support/base64.hpp"
#include "support/json_value.hpp"
#include "support/utf8.hpp"

namespace tessaline::update {
namespace {

constexpr std::array<std::string_view, 5> payload_names = {
    "tessaline-app.exe", "tessaline-settings.exe", "tessaline-updater.exe", "README.txt", "THIRD_PARTY_NOTICES.txt"};

Result<void> check_signature(std::string_view manifest, std::string_view signature, const UpdateRoot& root) {
  if (signature.size() > max_signature_size)
    return fail("oversized signature/root encoding");
  // At most one line ending is dropped. CRLF is tried first, because the LF branch alone would
  // leave the '\r' in the text handed to the decoder.
  if (signature.ends_with("\r\n"))
    signature.remove_suffix(2);
  else if (signature.ends_with('\n'))
    signature.remove_suffix(1);
  const auto decoded = base64_decode(signature);
  if (!decoded)
    return fail("invalid signature/root base64");
  if (decoded->size() != crypto::ed25519_signature_size)
    return fail("incorrect signature/root length");
  // The label and the zero byte are part of the signed message, so a signature made over the bare
  // manifest bytes does not verify here.
  std::string message(manifest_signature_label);
  message.push_back('\0');
  message.append(manifest);
  if (!crypto::ed25519_verify(root.key, crypto::as_bytes(message), *decoded))
    return fail(std::string(untrusted_signature_message));
  return {};
}

// Elements of the wrong shape get messages of their own before the typed reader sees them.
Result<void> check_shapes(const JsonValue& document) {
  if (document.kind != JsonValue::Kind::object)
    return fail("manifest must be a JSON object");
  for (const auto& [key, artifacts] : document.members) {
    // Other members, and an "artifacts" that is no array, are passed over: parse_manifest reads
    // the same bytes afterwards and judges them.
    if (key != "artifacts" || artifacts.kind != JsonValue::Kind::array)
      continue;
    for (const auto& artifact : artifacts.items) {
      if (artifact.kind != JsonValue::Kind::object)
        return fail("artifact must be a JSON object");
      for (const auto& [field, files] : artifact.members) {
        if (field != "files" || files.kind != JsonValue::Kind::array)
          continue;
        for (const auto& file : files.items)
          if (file.kind != JsonValue::Kind::object)
            return fail("payload file must be a JSON object");
      }
    }
  }
  return {};
}

bool is_lower_hex_digest(std::string_view text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool is_allowed_size(std::uint64_t size) { return size >= 1 && size <= max_artifact_size; }

Result<void> check_artifact(const Artifact& artifact, const Manifest& manifest, bool from_code_host,
                            const UpdateHosts& hosts) {
  if (artifact.url != artifact_file_url(manifest.version, artifact.kind, from_code_host, hosts))
    return fail("untrusted artifact URL");
  if (!is_allowed_size(artifact.size))
    return fail("invalid artifact size");
  if (!is_lower_hex_digest(artifact.sha256))
    return fail("invalid artifact digest");
  // Five entries in all, and below each of the five names exactly once: together the two rules
  // leave no room for an extra file.
  if (artifact.files.size() != payload_names.size())
    return fail("unexpected payload inventory");
  std::uint64_t total = 0;
  for (const std::string_view name : payload_names) {
    const auto named = [name](const PayloadFile& file) { return file.path == name; };
    if (std::count_if(artifact.files.begin(), artifact.files.end(), named) != 1)
      return fail("missing or duplicate payload file");
    const PayloadFile& file = *std::find_if(artifact.files.begin(), artifact.files.end(), named);
    if (!is_allowed_size(file.size) || !is_lower_hex_digest(file.sha256))
      return fail("invalid payload file");
    // Cannot overflow: each size was just limited to 268435456, so five add up to at most
    // 1342177280. The limit of 536870912 equals two files of the largest size, so two such files
    // already fail with the at least 3 bytes of the others.
    total += file.size;
  }
  if (total > max_expanded_payload_size)
    return fail("expanded payload exceeds limit");
  return {};
}

// Takes the list by value, so sorting leaves the manifest's own order as it was signed.
std::vector<PayloadFile> sorted_files(std::vector<PayloadFile> files) {
  std::sort(files.begin(), files.end(), [](const PayloadFile& a, const PayloadFile& b) {
    return std::tie(a.path, a.size, a.sha256) < std::tie(b.path, b.size, b.sha256);
  });
  return files;
}

Result<Manifest> check_manifest_text(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF"))
    return fail("manifest must not have a BOM");
  if (!is_valid_utf8(bytes))
    return fail("manifest is not UTF-8");
  // This tree serves only the shape checks; the typed manifest comes from a second parse of the
  // same bytes.
  const JsonValue document = TRY(parse_json(bytes, [](JsonReader& reader) { return reader.read_value(); }));
  TRY_VOID(check_shapes(document));
  auto manifest = parse_manifest(bytes);
  if (!manifest)
    return fail("invalid update manifest: {}", manifest.error().message);
  return std::move(*manifest);
}

} // namespace

Result<VerifiedManifest> verify_manifest(std::string_view manifest_bytes, std::string_view signature_text,
                                         const UpdateRoot& root, const UpdateHosts& hosts) {
  if (manifest_bytes.empty() || manifest_bytes.size() > max_manifest_size)
    return fail("invalid manifest size");
  TRY_VOID(check_signature(manifest_bytes, signature_text, root));
  Manifest manifest = TRY(check_manifest_text(manifest_bytes));

  if (manifest.schema != 1 || manifest.minimum_updater != 1)
    return fail("unsupported updater schema");
  if (manifest.key_id != "tessaline-windows-update-v1")
    return fail("unknown update root ID");
  if (manifest.product != "com.tessaline.windows" || manifest.channel != "stable")
    return fail("wrong update product/channel");
  if (manifest.platform != "windows" || manifest.arch != "x86_64")
    return fail("wrong update platform/architecture");
  const UpdateVersion version = TRY(parse_update_version(manifest.version));
  // The sequence number must be the one derived from the version text, so the two cannot order
  // releases differently.
  if (manifest.release_seq != version.release_seq())
    return fail("version/sequence mismatch");
  if (manifest.min_windows_build < 19041)
    return fail("unsupported minimum Windows build");
  // Also guards the indexing below, which needs both elements to exist.
  if (manifest.artifacts.size() != 2)
    return fail("both distribution forms are required");
  if (manifest.artifacts[0].kind == manifest.artifacts[1].kind)
    return fail("duplicate package kind");

  const Artifact& first = manifest.artifacts[0];
  // The first package picks the host for both. A URL that matches neither host also gives true
  // here, and then fails check_artifact, which compares it with the code host's URL. Packages from
  // two different hosts fail the same way.
  const bool from_code_host = first.url != artifact_file_url(manifest.version, first.kind, false, hosts);
  for (const Artifact& artifact : manifest.artifacts)
    TRY_VOID(check_artifact(artifact, manifest, from_code_host, hosts));
  // The packages may list their files in different orders. After check_artifact each path occurs
  // once per list, so sorting brings files of the same name to the same position.
  if (sorted_files(manifest.artifacts[0].files) != sorted_files(manifest.artifacts[1].files))
    return fail("installer and portable payloads disagree");

  // check_signature trimmed only its own view, so the signature text is stored with its line
  // ending.
  return VerifiedManifest{std::move(manifest), std::string(manifest_bytes), std::string(signature_text),
                          from_code_host};
}

} // namespace tessaline::update
