#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/update/journal_state.hpp"
#include "app/update/update_settings.hpp"
#include "platform/child_process.hpp"
#include "support/base64.hpp"
#include "tests/support/scratch_environment.hpp"
#include "tests/support/update_release.hpp"

namespace tessaline::update::test {

using testing::digest_of;
using testing::manifest_json_for;
using testing::manifest_of;
using testing::openssl_public_key;
using testing::openssl_signature;
using testing::run_tool;
using testing::test_hosts;
using testing::test_root_private_key;
using testing::valid_manifest;

// A sleeper that only moves the manual clock, and counts.
struct VirtualWait {
  ManualClock clock;
  int sleeps = 0;
  files::Sleeper sleep = [this](std::chrono::milliseconds delay) {
    ++sleeps;
    clock.advance(delay);
  };
  JournalTiming timing() const { return {clock, sleep}; }
};

} // namespace tessaline::update::test
