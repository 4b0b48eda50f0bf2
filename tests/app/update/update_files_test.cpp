/*
 * Exercises the opening, hashing and checking of an update file on real files in a scratch folder.
 * open_update_file decides whether a path may be opened, hash_update_file reads the opened file,
 * and verify_update_file goes from a path to an open file after comparing length and digest.
 * Refusals are matched by message text, so a reworded message fails here.
 */
#include "app/update/update_files.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/app/update/update_test_support.hpp"

namespace tessaline::update {
namespace {

namespace fs = std::filesystem;

// The tool prints the digest first and the file name after it; the first 64 characters are the
// digest in hex.
std::string sha256sum(const fs::path& path) {
  const std::string line = test::run_tool({"sha256sum", path.string()});
  return line.substr(0, 64);
}

TEST(UpdateFiles, HashesAFileOfExactlyTheLimitAsSha256sumDoes) {
  testing::ScratchFolder scratch;
  const fs::path path = scratch.path() / "limit.bin";
  testing::write_bytes(path, "head");
  fs::resize_file(path, 536870912); // sparse: the rest reads as zeros
  auto file = open_update_file(path);
  ASSERT_TRUE(file) << file.error().message;
  const auto digest = hash_update_file(*file);
  ASSERT_TRUE(digest) << digest.error().message;
  EXPECT_EQ(digest->length, 536870912u);
  EXPECT_EQ(digest->sha256, sha256sum(path));
  // The file is left at its start, so hashing again gives the same.
  std::uint8_t first = 0;
  ASSERT_EQ(file->read({&first, 1}).value(), 1u);
  EXPECT_EQ(first, 'h');

  // 512 MiB plus one byte still opens; the size is refused at the hashing step.
  fs::resize_file(path, 536870913);
  auto larger = open_update_file(path);
  ASSERT_TRUE(larger);
  EXPECT_EQ(hash_update_file(*larger).error().message, "file exceeds update limit");
}

TEST(UpdateFiles, VerifiesLengthAndDigest) {
  testing::ScratchFolder scratch;
  const fs::path path = scratch.path() / "setup.exe";
  testing::write_bytes(path, "abc");
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  EXPECT_TRUE(verify_update_file(path, 3, abc));
  EXPECT_EQ(verify_update_file(path, 4, abc).error().message, "update file length mismatch");
  std::string upper = abc;
  for (auto& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The same digest in capitals is refused: the comparison expects lower-case hex.
  EXPECT_EQ(verify_update_file(path, 3, upper).error().message, "update file digest mismatch");
  EXPECT_EQ(verify_update_file(path, 3, std::string(64, '0')).error().message, "update file digest mismatch");
}

TEST(UpdateFiles, RefusesFoldersAndLinks) {
  testing::ScratchFolder scratch;
  const fs::path target = scratch.path() / "real.exe";
  testing::write_bytes(target, "x");
  // The link leads to a file that opens under its own name below, so the link itself is what gets
  // refused.
  fs::create_symlink(target, scratch.path() / "link.exe");
  fs::create_directory(scratch.path() / "folder");
  EXPECT_EQ(open_update_file(scratch.path() / "link.exe").error().message,
            "update file is not a regular non-reparse file");
  EXPECT_EQ(open_update_file(scratch.path() / "folder").error().message,
            "update file is not a regular non-reparse file");
  EXPECT_TRUE(
      open_update_file(scratch.path() / "missing.exe").error().message.starts_with("No such file or directory"));
  EXPECT_TRUE(open_update_file(target));
}

TEST(UpdateFiles, AnOpenFileKeepsItsBytesWhenTheNameIsReplaced) {
  testing::ScratchFolder scratch;
  const fs::path path = scratch.path() / "portable.zip";
  testing::write_bytes(path, "abc");
  auto file = verify_update_file(path, 3, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  ASSERT_TRUE(file) << file.error().message;
  testing::write_bytes(scratch.path() / "other", "evil");
  // The rename puts another file under the name, while the open file still refers to the old one.
  // Hashing by path would give the digest of "evil".
  fs::rename(scratch.path() / "other", path);
  EXPECT_EQ(hash_update_file(*file)->sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

} // namespace
} // namespace tessaline::update
