/*
 * Checks what open_lab_domain does when the lab trust file is absent, complete, or present without
 * a signing seed. The fixture points USERPROFILE at a scratch folder, so the file is looked for in
 * that folder's profile/.tessaline, and a log capture records what was reported. In both failing
 * cases the call must give nothing, log one warning and leave the disk as it was.
 */
#include "app/wifi/lab_domain.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/trust/store_file.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::wifi {
namespace {

namespace fs = std::filesystem;

class LabDomainTest : public ::testing::Test {
protected:
  fs::path folder() const { return scratch_.path() / "profile" / ".tessaline"; }
  fs::path lab_file() const { return folder() / "direct-trust-lab.dat"; }
  trust::TrustStoreServices services() const { return {protection_, &crypto::system_random()}; }

  ::tessaline::testing::ScratchFolder scratch_;
  ::tessaline::testing::ScopedEnvironment profile_{"USERPROFILE", (scratch_.path() / "profile").string()};
  std::shared_ptr<platform::UserDataProtection> protection_ = platform::current_user_data_protection();
  ::tessaline::testing::LogCapture log_;
};

TEST_F(LabDomainTest, AMissingLabFileIsNotCreatedAndLogsOnce) {
  EXPECT_FALSE(open_lab_domain(services()));
  EXPECT_FALSE(fs::exists(lab_file()));
  EXPECT_THAT(log_.lines(), ::testing::ElementsAre("warning [wifi] Lab trust unavailable: trust store " +
                                                   lab_file().string() + " does not exist"));
}

TEST_F(LabDomainTest, AnExistingLabFileGivesItsOwnIdentity) {
  auto made = trust::open_trust_store(trust::lab_trust_file, services());
  ASSERT_TRUE(made) << made.error().message;
  const auto local_id = (*made)->local_id().value();
  // Lets go of the store before the lab domain opens the same file, so the id compared below is
  // the one kept on disk.
  made->reset();

  auto lab = open_lab_domain(services());
  ASSERT_TRUE(lab);
  EXPECT_EQ(lab->trust->path(), lab_file());
  EXPECT_EQ(lab->trust->local_id().value(), local_id);
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(LabDomainTest, ALabFileWithoutASeedStaysAsItIs) {
  fs::create_directories(folder());
  protocol::StoreData data;
  data.local_id.fill(0x42);
  // The data has a local id but no signing_seed, which is the state under test.
  ASSERT_TRUE(trust::write_store_file(*protection_, lab_file(), data));

  EXPECT_FALSE(open_lab_domain(services()));
  ASSERT_EQ(log_.lines().size(), 1u);
  EXPECT_THAT(log_.lines()[0], ::testing::StartsWith("warning [wifi] Lab trust unavailable: "));
  // Reads the file back: a seed added during the failed open would show here.
  auto stored = trust::unprotect_for_user(*protection_, lab_file());
  ASSERT_TRUE(stored);
  EXPECT_FALSE(stored->signing_seed);
}

} // namespace
} // namespace tessaline::wifi
