#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/update/pass_points.hpp"
#include "app/update/update_records.hpp"
#include "support/result.hpp"

namespace tessaline::updater {

// Where a file waits in the installation root before it is moved over its final name:
// ".tessaline-<transaction>-<path>.tmp".
std::filesystem::path swap_temporary_path(const std::filesystem::path& install_root, std::string_view transaction,
                                          std::string_view path);

// The files in the order they are moved: as listed, the receiver's program last, so that an interrupted swap never
// leaves a new receiver beside old files it would start with.
std::vector<update::PayloadFile> swap_order(std::span<const update::PayloadFile> files);

// Copies each listed file of `source` (checked against its entry) to its temporary path in the installation root and
// moves it over the installed one, then checks every file as installed. The transaction is the job ID: 32 lower-case
// hexadecimal digits ("invalid transaction ID", and nothing is touched). A link at a temporary path: "temporary path
// is a reparse point"; anything else left there by an earlier attempt is deleted first. The first failure ends the
// swap; the files moved before it stay. The point "swap:<n>" is passed before the n-th file (from 1) is copied.
Result<void> replace_installation_files(const std::filesystem::path& source, const std::filesystem::path& install_root,
                                        std::span<const update::PayloadFile> files, std::string_view transaction,
                                        const update::PassPointHook* pass = nullptr);

} // namespace tessaline::updater
