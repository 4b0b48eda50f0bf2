// The portable archive as the updater unpacks it: arbitrary bytes as "portable.zip", against a fixed inventory of
// the five files (each "fuzz NAME\n"), into a fresh candidate folder of a scratch folder.
#include <fstream>
#include <string>

#include "app/update/installation_checks.hpp"
#include "app/updater/portable_archive.hpp"
#include "fuzz/support/scratch_folder.hpp"
#include "support/crypto/sha256.hpp"
#include "support/hex.hpp"

namespace {

using namespace tessaline;

const update::Artifact& inventory() {
  static const update::Artifact artifact = [] {
    update::Artifact made;
    made.kind = update::PackageKind::portable;
    for (const std::string_view name : update::installation_file_names) {
      const std::string bytes = "fuzz " + std::string(name) + "\n";
      made.files.push_back({std::string(name), bytes.size(), hex_encode(crypto::sha256(crypto::as_bytes(bytes)))});
    }
    return made;
  }();
  return artifact;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path scratch = fuzz::make_scratch_folder("portable_archive");
  const auto archive = scratch / "portable.zip";
  std::ofstream(archive, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  std::filesystem::remove_all(scratch / "candidate");
  auto opened = update::open_update_file(archive);
  if (opened)
    (void)updater::extract_portable_archive(std::move(*opened), inventory(), scratch / "candidate");
  return 0;
}
