#pragma once

#include "tests/support/update_https_server.hpp"
#include "tests/support/update_release.hpp"

namespace tessaline::testing {

// The update server as it publishes a release for `current`'s users: `candidate` as the latest version, `current`
// under its pinned address (the receipt an installation is checked against), and both releases' packages.
inline void serve_releases(UpdateHttpsServer& server, const TestRelease& candidate, const TestRelease& current) {
  for (const auto* release : {&candidate, &current}) {
    const std::string documents = release == &candidate ? latest_manifest_url : pinned_manifest_url(release->version);
    server.answer(documents + ".json", {200, release->manifest, {}});
    server.answer(documents + ".sig", {200, release->signature, {}});
    server.answer(release->portable_url(), {200, release->portable, {}});
    server.answer(release->setup_url(), {200, release->setup, {}});
  }
}

} // namespace tessaline::testing
