#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/update/update_job_context.hpp"
#include "app/update/update_root.hpp"
#include "support/result.hpp"
#include "tests/support/update_test_hosts.hpp"

// What the probe programs the update tests install under the product names take from their environment: the
// test sets variables for them, and names files whose appearance tells them to move on.
namespace tessaline::testing {

// The variable's value; empty when it is not set.
inline std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// Whether the variable names a file that exists.
inline bool file_named_by_exists(const char* variable) {
  const std::string path = environment(variable);
  return !path.empty() && std::filesystem::exists(path);
}

// The update job, its receipts trusted with the root key TESSALINE_TEST_ROOT_KEY gives and the test hosts.
inline Result<update::UpdateJobContext> open_probe_job(const std::string& id, const std::string& token) {
  const update::ReceiptTrust trust{TRY(update::load_update_root(environment("TESSALINE_TEST_ROOT_KEY"))), test_hosts()};
  return update::open_update_job(id, token, trust);
}

} // namespace tessaline::testing
