#pragma once

#include <gtest/gtest.h>

#include "support/result.hpp"

namespace tessaline::testing {

// For ASSERT_TRUE(succeeded(step())): a failed step shows its own error ("ip -n … exited with 1: RTNETLINK
// answers: File exists"), not only that the value was false.
template <typename T>::testing::AssertionResult succeeded(const Result<T>& result) {
  if (result)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << result.error().message;
}

} // namespace tessaline::testing
