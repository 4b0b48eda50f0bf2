#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "tests/app/update/handoff_support.hpp"
#include "tests/support/served_releases.hpp"
#include "tests/support/update_https_server.hpp"

namespace tessaline::settings_app::test {

// The installed 0.3.0 (from the installation's own bytes) and a newer 0.4.0 with a portable package large enough
// for the download to report progress on its way, both signed and served as the update server gives them.
inline void serve_current_and_newer(testing::UpdateHttpsServer& server,
                                    const std::map<std::string, std::string>& installed) {
  const auto current =
      update::test::make_test_release("0.3.0", installed, std::string(3000, 'r'), std::string(2000, 'q'));
  std::string archive(300000, '\0');
  for (std::size_t i = 0; i < archive.size(); ++i)
    archive[i] = static_cast<char>(i * 31 % 253);
  const auto candidate =
      update::test::make_test_release("0.4.0", update::test::candidate_payload(), std::string(5000, 's'), archive);
  testing::serve_releases(server, candidate, current);
}

} // namespace tessaline::settings_app::test
