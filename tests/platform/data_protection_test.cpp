/*
 * Exercises the per-user data protection against a scratch profile folder. The fixture points
 * USERPROFILE at that folder before it creates the protection object, so the key file is made
 * there and not in the real profile. The first protect creates the key, later calls and further
 * objects for the same profile reuse it, and unprotect answers unusable input with one fixed
 * message. The remaining tests cover another user, a damaged key file, a failing random source and
 * a missing data directory.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "platform/data_protection.hpp"
#include "support/crypto/random_source.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Gives an empty string when the file cannot be opened, so a missing file and an empty one look
// alike here.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

unsigned mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  // The mask drops the file type bits and leaves the permissions.
  return info.st_mode & 0777;
}

constexpr std::string_view refused = "protected data is damaged or was protected for another user";

class DataProtection : public ::testing::Test {
protected:
  std::filesystem::path profile() const { return scratch_.path() / "profile"; }
  std::filesystem::path key_file() const { return profile() / ".tessaline" / "data-protection.key"; }

  // The order of these members matters: the profile path is built from scratch_, and the variable
  // must be set before the protection object is made. Destruction runs backwards, so the
  // environment is restored before the folder goes.
  testing::ScratchFolder scratch_;
  testing::ScopedEnvironment user_profile_{"USERPROFILE", profile().string()};
  std::unique_ptr<UserDataProtection> protection_ = current_user_data_protection();
};

TEST_F(DataProtection, RoundTripsAndTheBlobHidesThePlainText) {
  const auto plain = bytes_of(R"({"secret":[1,2,3],"name":"iPad of Ada"})");
  const auto blob = protection_->protect(plain);
  ASSERT_TRUE(blob) << blob.error().message;
  const std::string blob_text(blob->begin(), blob->end());
  EXPECT_EQ(blob_text.find("iPad"), std::string::npos);
  // A blob is 32 bytes longer than its text: the 39 bytes here become 71.
  EXPECT_EQ(blob->size(), plain.size() + 4 + 12 + 16);
  const auto opened = protection_->unprotect(*blob);
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ(*opened, plain);
  // Empty input is valid and comes back empty, unlike an empty blob, which is refused.
  EXPECT_EQ(protection_->unprotect(protection_->protect({}).value()).value(), Bytes{});
}

TEST_F(DataProtection, FirstProtectionMakesAnOwnerOnlyKeyOfThirtyTwoBytesAndKeepsIt) {
  ASSERT_FALSE(std::filesystem::exists(key_file()));
  ASSERT_TRUE(protection_->protect(bytes_of("a")));
  EXPECT_EQ(std::filesystem::file_size(key_file()), 32u);
  EXPECT_EQ(mode_of(key_file()), 0600u);
  EXPECT_EQ(mode_of(key_file().parent_path()), 0700u);
  // Kept to show that the second protect reads the key and does not write a new one.
  const auto key = read_file(key_file());
  // A second object for the same user uses the same key: what one protects, the other opens.
  const auto blob = protection_->protect(bytes_of("b")).value();
  EXPECT_EQ(read_file(key_file()), key);
  EXPECT_EQ(current_user_data_protection()->unprotect(blob).value(), bytes_of("b"));
  // No temporary file is left beside the key.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(key_file().parent_path()), {}), 1);
}

TEST_F(DataProtection, EveryProtectionUsesAFreshNonce) {
  const auto first = protection_->protect(bytes_of("same")).value();
  const auto second = protection_->protect(bytes_of("same")).value();
  EXPECT_NE(first, second);
}

TEST_F(DataProtection, RefusesDamagedTruncatedPlainAndEmptyBlobs) {
  const auto plain = bytes_of(R"({"local_id":[0]})");
  const auto blob = protection_->protect(plain).value();
  std::vector<Bytes> bad;
  // The text has 16 bytes, so the blob has 48. The positions touch both ends of the first 4 bytes,
  // both ends of the 12 after them, the byte that follows, the middle at 24 and the last at 47.
  for (std::size_t at : {std::size_t{0}, std::size_t{3}, std::size_t{4}, std::size_t{15}, std::size_t{16},
                         blob.size() / 2, blob.size() - 1}) {
    Bytes flipped = blob;
    flipped[at] ^= 0x01;
    bad.push_back(flipped);
  }
  bad.push_back(Bytes(blob.begin(), blob.end() - 1));
  // Twenty bytes are fewer than the 32 a blob has even for empty text.
  bad.push_back(Bytes(blob.begin(), blob.begin() + 20));
  bad.push_back(plain);
  bad.push_back({});
  for (const auto& candidate : bad) {
    const auto opened = protection_->unprotect(candidate);
    ASSERT_FALSE(opened) << candidate.size();
    EXPECT_EQ(opened.error().message, refused);
  }
}

TEST_F(DataProtection, ABlobOfAnotherUserIsRefused) {
  const auto blob = protection_->protect(bytes_of("mine")).value();
  // Set before the second object is created, so that object belongs to the other profile.
  testing::ScopedEnvironment other("USERPROFILE", (scratch_.path() / "other").string());
  auto theirs = current_user_data_protection();
  // Without a key of their own nothing opens, and looking creates no key.
  EXPECT_EQ(theirs->unprotect(blob).error().message, refused);
  EXPECT_FALSE(std::filesystem::exists(scratch_.path() / "other" / ".tessaline" / "data-protection.key"));
  ASSERT_TRUE(theirs->protect(bytes_of("theirs")));
  // Now a key exists but is a different one, and the answer is the same as with no key at all.
  EXPECT_EQ(theirs->unprotect(blob).error().message, refused);
}

// A new key could not open anything protected with the old one, so the file is left for the user
// to deal with and the error names its path.
TEST_F(DataProtection, ADamagedKeyFileIsReportedAndNeverReplaced) {
  std::filesystem::create_directories(key_file().parent_path());
  std::ofstream(key_file(), std::ios::binary) << "short";
  const auto blob = protection_->protect(bytes_of("x"));
  ASSERT_FALSE(blob);
  EXPECT_EQ(blob.error().message, "data protection key " + key_file().string() + " is damaged");
  EXPECT_EQ(read_file(key_file()), "short");
}

TEST_F(DataProtection, AFailingRandomGeneratorProtectsNothing) {
  class Broken final : public crypto::RandomSource {
  public:
    Result<void> fill(std::span<std::uint8_t>) override { return fail("system random generator failed"); }
  } broken;
  // broken is declared first and therefore outlives the protection object that was given it.
  auto protection = current_user_data_protection(broken);
  const auto blob = protection->protect(bytes_of("x"));
  ASSERT_FALSE(blob);
  EXPECT_EQ(blob.error().message, "system random generator failed");
  EXPECT_FALSE(std::filesystem::exists(key_file()));
}

// Uses no fixture, since that would set USERPROFILE. Creating the object still succeeds; the
// missing directory only shows when protect is called.
TEST(DataProtectionWithoutProfile, FailsWithoutADataDirectory) {
  testing::ScopedEnvironment profile("USERPROFILE", std::nullopt);
  testing::ScopedEnvironment home("HOME", std::nullopt);
  const auto blob = current_user_data_protection()->protect(bytes_of("x"));
  ASSERT_FALSE(blob);
  EXPECT_EQ(blob.error().message, "data protection is unavailable: no data directory");
}

} // namespace
} // namespace tessaline::platform
