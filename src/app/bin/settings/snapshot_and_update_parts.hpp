#pragma once

#include "app/bin/settings/native_backend.hpp"

namespace tessaline::settings_app {

// The program's state snapshot and update flow, put into the backend's parts.
void add_snapshot_and_update_parts(BackendParts& parts);

} // namespace tessaline::settings_app
