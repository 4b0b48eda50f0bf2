#pragma once

#include "app/update/pass_points.hpp"

namespace tessaline::updater {

// The hook of a build made with the test update values: when TESSALINE_UPDATER_STOP_AT names a point (as
// update::PassPointHook lists them), the updater stops itself there (SIGSTOP), the first time it passes it, so a
// test can kill it in exactly that state. Null when the variable is unset; in every other build always null, the
// variable being never read.
const update::PassPointHook* test_stop_hook();

} // namespace tessaline::updater
