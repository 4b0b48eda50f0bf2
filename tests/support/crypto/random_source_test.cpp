#include "support/crypto/random_source.hpp"

#include <gtest/gtest.h>

namespace tessaline::crypto {
namespace {

TEST(DeterministicRandomSource, ReplaysTheSameStreamForTheSameSeed) {
  DeterministicRandomSource a(7), b(7), c(8);
  const auto first = random_array<40>(a).value();
  EXPECT_EQ(first, random_array<40>(b).value());
  EXPECT_NE(first, random_array<40>(c).value());
  // The stream goes on: the next draw differs from the first.
  EXPECT_NE(random_array<40>(a).value(), first);
}

TEST(SystemRandomSource, FillsWithFreshBytes) {
  const auto first = random_array<32>(system_random()).value();
  const auto second = random_array<32>(system_random()).value();
  EXPECT_NE(first, second);
  EXPECT_NE(first, (FixedBytes<32>{}));
}

} // namespace
} // namespace tessaline::crypto
