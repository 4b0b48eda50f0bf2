#include "platform/private_directory.hpp"

#include <sys/xattr.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "tests/support/scratch_environment.hpp"

namespace tessaline::platform {
namespace {

namespace fs = std::filesystem;

// A POSIX access list in the kernel's extended-attribute form: version 2, then (tag, permissions, id) entries.
std::vector<std::uint8_t> access_list(std::initializer_list<std::array<std::uint32_t, 3>> entries) {
  std::vector<std::uint8_t> bytes = {2, 0, 0, 0};
  for (const auto& [tag, permissions, id] : entries) {
    for (const std::uint32_t value : {tag | (permissions << 16)})
      for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    for (int shift = 0; shift < 32; shift += 8)
      bytes.push_back(static_cast<std::uint8_t>(id >> shift));
  }
  return bytes;
}

constexpr std::uint32_t user_obj = 0x01, user = 0x02, group_obj = 0x04, mask = 0x10, other = 0x20;
constexpr std::uint32_t none = 0xFFFFFFFF;

TEST(PrivateDirectory, AnAccessListGrantingSomeoneElseIsRefused) {
  testing::ScratchFolder scratch;
  struct Case {
    const char* attribute;
    std::string error;
  };
  const Case cases[] = {{"system.posix_acl_access", "unexpected staging trustees"},
                        {"system.posix_acl_default", "unknown or inherited staging ACE"}};
  for (const auto& [attribute, error] : cases) {
    const fs::path folder = scratch.path() / attribute;
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    const auto list =
        access_list({{user_obj, 7, none}, {user, 7, 65534}, {group_obj, 0, none}, {mask, 0, none}, {other, 0, none}});
    if (::setxattr(folder.c_str(), attribute, list.data(), list.size(), 0) != 0)
      GTEST_SKIP() << "this file system keeps no access lists";
    // A mask of 0 leaves the mode at 0700, so only the list itself tells that someone else was named.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::mask, fs::perms::owner_all);
    const auto opened = OpenedObject::open_no_follow(folder);
    ASSERT_TRUE(opened) << opened.error().message;
    const auto checked = check_private_directory(*opened);
    ASSERT_FALSE(checked) << attribute;
    EXPECT_EQ(checked.error().message, error);
  }
}

TEST(PrivateDirectory, OpensALinkAsItself) {
  testing::ScratchFolder scratch;
  fs::create_directory(scratch.path() / "real");
  fs::create_directory_symlink(scratch.path() / "real", scratch.path() / "link");
  EXPECT_EQ(OpenedObject::open_no_follow(scratch.path() / "link").value().kind(), ObjectKind::link);
  EXPECT_EQ(OpenedObject::open_no_follow(scratch.path() / "real").value().kind(), ObjectKind::directory);
  EXPECT_FALSE(OpenedObject::open_no_follow(scratch.path() / "missing"));
}

} // namespace
} // namespace tessaline::platform
