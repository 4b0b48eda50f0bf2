#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "app/update/update_records.hpp"
#include "app/update/verified_launch.hpp"
#include "support/result.hpp"

namespace tessaline::update {

// A process proved to be the one a record names, held open so that it can be waited on.
using OpenedProcess = LaunchedProcess;

// The programs whose processes hold an installation, matched with ASCII case ignored.
inline constexpr std::string_view product_executable_names[] = {"tessaline-app.exe", "tessaline-settings.exe"};

// The process with the identity's ID, opened and read anew: it must have the same start time and executable ("process
// creation or executable identity changed") and run as this account ("update process belongs to another account").
// A process that cannot be opened or read gives the system's error.
Result<OpenedProcess> check_update_process_identity(const ProcessIdentity& expected);

// The product processes running from exactly this folder (not from a folder inside it), in the order of a snapshot of
// all processes. One that cannot be read: "cannot identify an existing Tessaline process: cause"; one of another
// account: "update process belongs to another account". The first failure ends the look; no partial list.
Result<std::vector<ProcessIdentity>> identify_tessaline_process(const std::filesystem::path& install_root);

} // namespace tessaline::update
