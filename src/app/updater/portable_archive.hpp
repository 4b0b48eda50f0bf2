#pragma once

#include <filesystem>

#include "app/update/update_files.hpp"
#include "app/update/update_records.hpp"
#include "support/result.hpp"

namespace tessaline::updater {

// Unpacks the verified "portable.zip" (opened; closed here) into the job's private `destination`, treating it as
// hostile: exactly the five files of a portable build, each under its exact name, once, a plain file stored or
// deflated, declared in the candidate's portable artifact with the size the archive states, expanding to exactly
// that size and verified by size and SHA-256 once written. Every name an entry may create is one of the five fixed
// names inside `destination`. Each check fails with its own message, in a fixed order; files already written stay.
Result<void> extract_portable_archive(update::UpdateFile archive, const update::Artifact& artifact,
                                      const std::filesystem::path& destination);

} // namespace tessaline::updater
