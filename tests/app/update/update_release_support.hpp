#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "app/update/manifest_verification.hpp"
#include "app/update/update_root.hpp"
#include "app/update/update_urls.hpp"
#include "tests/app/update/staged_job_support.hpp"
#include "tests/app/update/update_test_support.hpp"
#include "tests/support/update_release.hpp"

namespace tessaline::update::test {

using testing::latest_manifest_url;
using testing::make_test_release;
using testing::pinned_manifest_url;
using testing::TestRelease;
using testing::verified;

} // namespace tessaline::update::test
