#include "app/update/update_staging.hpp"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/config/config_members.hpp"
#include "app/update/update_version.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::update {
namespace {

// Install facts that count how often the package identity is asked for.
class CountingFacts final : public platform::InstallFacts {
public:
  explicit CountingFacts(platform::PackageIdentity identity) : identity_(identity) {}
  platform::PackageIdentity package_identity() const override {
    ++asked;
    std::this_thread::sleep_for(std::chrono::milliseconds(5)); // widens the window for concurrent first calls
    return identity_;
  }
  Result<std::optional<std::string>> installer_location() const override { return std::nullopt; }
  Result<std::string> windows_build_text() const override { return std::string("19045"); }
  mutable std::atomic<int> asked{0};

private:
  platform::PackageIdentity identity_;
};

TEST(PackageIdentityState, AskedOnceEvenWhenTheFirstCallsComeTogether) {
  struct Case {
    platform::PackageIdentity identity;
    bool available;
  };
  for (const Case& c :
       {Case{platform::PackageIdentity::unpackaged, true}, Case{platform::PackageIdentity::packaged, false},
        Case{platform::PackageIdentity::unknown, false}}) {
    CountingFacts facts(c.identity);
    PackageIdentityState state;
    std::vector<std::thread> callers;
    std::atomic<int> available{0};
    for (int i = 0; i < 8; ++i)
      callers.emplace_back([&] { available += state.in_app_updates_available(facts) ? 1 : 0; });
    for (auto& caller : callers)
      caller.join();
    EXPECT_EQ(facts.asked.load(), 1);
    EXPECT_EQ(available.load(), c.available ? 8 : 0);
    // Later answers come from what was stored, even for other facts.
    CountingFacts other(platform::PackageIdentity::unpackaged);
    EXPECT_EQ(state.in_app_updates_available(other), c.available);
    EXPECT_EQ(other.asked.load(), 0);
  }
}

TEST(UpdateVersionOrder, NumbersAreComparedNotText) {
  EXPECT_GT(parse_update_version("0.10.0").value(), parse_update_version("0.9.9").value());
  EXPECT_GT(parse_update_version("1.0.0").value(), parse_update_version("0.999999.999999").value());
}

TEST(RecordUpdateCheck, StoresTheClocksSecondsUnderTheLock) {
  testing::PrivateSession session;
  struct Case {
    std::int64_t unix_millis;
    std::uint64_t stored;
  };
  for (const Case& c : {Case{1'767'000'000'999, 1'767'000'000}, Case{-5'000, 0}}) {
    ManualClock clock(c.unix_millis);
    auto recorded = record_update_check(clock);
    ASSERT_TRUE(recorded) << recorded.error().message;
    EXPECT_EQ(*recorded, c.stored);
    auto config = config::read_config_locked();
    ASSERT_TRUE(config && *config);
    EXPECT_EQ((*config)->last_update_check_unix_secs, c.stored);
  }
}

} // namespace
} // namespace tessaline::update
