// Update manifests as a download host serves them, signed with the harness's own key so that every input gets past
// the signature to the manifest's rules. The input is the manifest's bytes; it is verified with its signature as the
// host sends it (with a line ending) and once more with the signature of other bytes, which must always be refused.
// A manifest that passes keeps its bytes, names a version that parses and artifacts whose URLs pass the rules of
// their host.
#include <array>
#include <string>

#include "app/update/manifest_verification.hpp"
#include "app/update/update_urls.hpp"
#include "app/update/update_version.hpp"
#include "fuzz/support/fuzz_input.hpp"
#include "support/base64.hpp"
#include "support/crypto/ed25519.hpp"

namespace {

using namespace tessaline;
using namespace tessaline::update;

constexpr std::array<std::uint8_t, crypto::ed25519_seed_size> harness_seed = [] {
  std::array<std::uint8_t, crypto::ed25519_seed_size> seed{};
  for (std::size_t i = 0; i < seed.size(); ++i)
    seed[i] = static_cast<std::uint8_t>(0x30 + i);
  return seed;
}();

const UpdateHosts& hosts() {
  static const UpdateHosts made{"download.tessaline.test", "code.tessaline.test", "release-assets.tessaline.test",
                                "objects.tessaline.test"};
  return made;
}

const UpdateRoot& root() {
  static const UpdateRoot made{crypto::ed25519_public_key(harness_seed).value()};
  return made;
}

std::string signature_line(std::string_view manifest) {
  std::string message(manifest_signature_label);
  message.push_back('\0');
  message.append(manifest);
  const auto signature = crypto::ed25519_sign(harness_seed, crypto::as_bytes(message)).value();
  return base64_encode(signature) + "\n";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string manifest(fuzz::text_of({data, size}));
  const auto verified = verify_manifest(manifest, signature_line(manifest), root(), hosts());
  if (verified) {
    fuzz::require(verified->manifest_bytes == manifest, "a verified manifest keeps its bytes");
    fuzz::require(parse_update_version(verified->manifest.version).has_value(), "a verified version parses");
    const HostPolicy policy = verified->from_code_host ? HostPolicy::CodeHost : HostPolicy::DownloadHost;
    for (const auto& artifact : verified->manifest.artifacts)
      fuzz::require(check_update_url(artifact.url, policy, hosts()).has_value(), "a verified artifact URL passes");
    const auto again = verify_manifest(verified->manifest_bytes, verified->signature_text, root(), hosts());
    fuzz::require(again.has_value(), "a verified manifest verifies again from what is kept of it");
  }
  const auto other = verify_manifest(manifest, signature_line(manifest + " "), root(), hosts());
  fuzz::require(!other &&
                    (is_untrusted_signature(other.error()) || manifest.empty() || manifest.size() > max_manifest_size),
                "another document's signature is refused before anything else is looked at");
  return 0;
}
