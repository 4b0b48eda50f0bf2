#include "platform/registry.hpp"

#include "platform/install_facts.hpp"
#include "platform/windows_build.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/scratch_environment.hpp"

namespace tessaline::platform {
namespace {

namespace fs = std::filesystem;

class RegistryFolder : public ::testing::Test {
protected:
  testing::ScratchFolder scratch;
  testing::ScopedEnvironment variable{"TESSALINE_REGISTRY", scratch.path().string()};
  static constexpr std::string_view key = "Software\\Tessaline Test\\Values";

  fs::path value_path(std::string_view name, RegistryRoot root = RegistryRoot::current_user) const {
    return scratch.path() / (root == RegistryRoot::current_user ? "HKCU" : "HKLM") / "Software" / "Tessaline Test" /
           "Values" / std::string(name);
  }
  void store(const fs::path& path, std::string_view bytes) const {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
};

TEST_F(RegistryFolder, TextsRoundTripUnderEachHiveAndAreReadAsStored) {
  ASSERT_TRUE(write_registry_text(RegistryRoot::current_user, key, "Name", "Studio  "));
  ASSERT_TRUE(write_registry_text(RegistryRoot::local_machine, key, "Name", "机器"));
  EXPECT_EQ(read_registry_text(RegistryRoot::current_user, key, "Name"), "Studio  ");
  EXPECT_EQ(read_registry_text(RegistryRoot::local_machine, key, "Name"), "机器");
  ASSERT_TRUE(write_registry_text(RegistryRoot::current_user, key, "Name", ""));
  EXPECT_EQ(read_registry_text(RegistryRoot::current_user, key, "Name"), "");
  // Nothing but the value file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(value_path("Name").parent_path()), fs::directory_iterator()), 1);
}

TEST_F(RegistryFolder, AStoredTextEndsAtItsFirstNul) {
  store(value_path("Nul"), std::string("before\0after", 12));
  EXPECT_EQ(read_registry_text(RegistryRoot::current_user, key, "Nul"), "before");
}

TEST_F(RegistryFolder, MissingOtherTypedAndMalformedValuesAreTold) {
  EXPECT_EQ(read_registry_text(RegistryRoot::current_user, key, "Missing").error().code, registry_not_found);
  EXPECT_EQ(read_registry_text(RegistryRoot::current_user, "No\\Such\\Key", "Missing").error().code,
            registry_not_found);
  store(value_path("Count.REG_DWORD"), "1");
  const auto typed = read_registry_text(RegistryRoot::current_user, key, "Count");
  ASSERT_FALSE(typed);
  EXPECT_NE(typed.error().code, registry_not_found);
  store(value_path("Broken"), "\xed\xa0\x80"); // an unpaired surrogate
  const auto broken = read_registry_text(RegistryRoot::current_user, key, "Broken");
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().code, registry_not_found);
}

TEST_F(RegistryFolder, WritingReplacesAValueOfAnotherTypeAndDeletingRemovesAnyType) {
  store(value_path("Count.REG_DWORD"), "1");
  ASSERT_TRUE(write_registry_text(RegistryRoot::current_user, key, "Count", "one"));
  EXPECT_FALSE(fs::exists(value_path("Count.REG_DWORD")));
  EXPECT_EQ(read_registry_text(RegistryRoot::current_user, key, "Count"), "one");
  ASSERT_TRUE(delete_registry_value(RegistryRoot::current_user, key, "Count"));
  EXPECT_EQ(delete_registry_value(RegistryRoot::current_user, key, "Count").error().code, registry_not_found);
  store(value_path("Flags.REG_BINARY"), "x");
  EXPECT_TRUE(delete_registry_value(RegistryRoot::current_user, key, "Flags"));
  EXPECT_FALSE(fs::exists(value_path("Flags.REG_BINARY")));
}

TEST_F(RegistryFolder, NamesThatWouldLeaveTheKeyAreRefused) {
  for (std::string_view bad_key : {"Software\\..\\..\\Escape", "Software\\\\Twice", "A/B"})
    EXPECT_FALSE(write_registry_text(RegistryRoot::current_user, bad_key, "Name", "x")) << bad_key;
  for (std::string_view bad_name : {"..", "a/b", ""})
    EXPECT_FALSE(write_registry_text(RegistryRoot::current_user, key, bad_name, "x")) << bad_name;
  EXPECT_FALSE(fs::exists(scratch.path().parent_path() / "Escape"));
}

TEST_F(RegistryFolder, InstallFactsReadTheInstallerRegistrationAndTheBuild) {
  EXPECT_EQ(installer_registration_key(), "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tessaline");
  EXPECT_EQ(make_install_facts()->installer_location().value(), std::nullopt);
  EXPECT_EQ(make_install_facts()->windows_build_text(), "19045");
  ASSERT_TRUE(write_registry_text(RegistryRoot::current_user, installer_registration_key(), "InstallLocation",
                                  "C:\\Program Files\\Tessaline"));
  ASSERT_TRUE(write_registry_text(RegistryRoot::local_machine, current_version_key, "CurrentBuildNumber", "22631"));
  EXPECT_EQ(make_install_facts()->installer_location().value(), "C:\\Program Files\\Tessaline");
  EXPECT_EQ(make_install_facts()->windows_build_text(), "22631");
  ASSERT_TRUE(delete_registry_value(RegistryRoot::local_machine, current_version_key, "CurrentBuildNumber"));
  store(scratch.path() / "HKLM" / "SOFTWARE" / "Microsoft" / "Windows NT" / "CurrentVersion" /
            "CurrentBuildNumber.REG_DWORD",
        "1");
  // A build stored with another type is an error, not the stand-in's default.
  EXPECT_FALSE(windows_build_text());
}

TEST(RegistryLocation, WithoutTheVariableTheUsersConfigurationFolderHoldsIt) {
  testing::ScratchFolder scratch;
  testing::ScopedEnvironment registry{"TESSALINE_REGISTRY", std::nullopt};
  testing::ScopedEnvironment config{"XDG_CONFIG_HOME", scratch.path().string()};
  ASSERT_TRUE(write_registry_text(RegistryRoot::current_user, "Software\\X", "V", "t"));
  EXPECT_TRUE(fs::exists(scratch.path() / "tessaline" / "registry" / "HKCU" / "Software" / "X" / "V"));
}

} // namespace
} // namespace tessaline::platform
