#pragma once

#include "app/update/update_settings.hpp"

namespace tessaline::testing {

// The hosts the test update server stands in for.
inline const update::UpdateHosts& test_hosts() {
  static const update::UpdateHosts hosts{"download.tessaline.test", "code.tessaline.test",
                                         "release-assets.tessaline.test", "objects.tessaline.test"};
  return hosts;
}

} // namespace tessaline::testing
