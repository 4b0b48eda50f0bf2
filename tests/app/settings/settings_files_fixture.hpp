/*
 * Gives the settings tests a private session, a config.toml path inside its home, and display
 * entries to fill a configuration with. A test writes a record, reads it back through the loader,
 * runs the code under test, and then compares content, write time or the pending section with what
 * it noted before.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/config/config.hpp"
#include "app/config/config_store.hpp"
#include "app/config/config_text.hpp"
#include "app/config/observation_section.hpp"
#include "injector/display_entry.hpp"
#include "platform/child_process.hpp"
#include "platform/file_times.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::settings {

inline const std::string probe = std::string(TESSALINE_BIN_DIR) + "/tessaline-config-probe";

// A monitor's display key and the source-qualified form it is also seen under.
inline const std::string monitor_key = "\\\\?\\DISPLAY#DEL41A8#5&1#{e6f07b5f}#target:4353#adapter:pci";
inline const std::string monitor_source = "\\\\?\\DISPLAY#DEL41A8#5&1#{e6f07b5f}#target:4353#source:\\\\.\\DISPLAY1";

inline const std::string other_key = "\\\\?\\DISPLAY#GSM5B7F#4&2#{e6f07b5f}#target:4354#adapter:pci";
inline const std::string other_source = "\\\\?\\DISPLAY#GSM5B7F#4&2#{e6f07b5f}#target:4354#source:\\\\.\\DISPLAY2";
inline const std::string third_source = "\\\\?\\DISPLAY#AUS2704#1&9#{e6f07b5f}#target:4355#source:\\\\.\\DISPLAY3";

// Passing nullopt for source lists a display that has no second identifier. primary defaults to
// true, so a list of two passes false for one of them.
inline injector::DisplayEntry monitor(std::string key, std::optional<std::string> source, bool primary = true) {
  injector::DisplayEntry entry;
  entry.key = std::move(key);
  entry.name = "Display 1";
  entry.alias_key = std::move(source);
  entry.width = 1920;
  entry.height = 1080;
  entry.path_confirmed = true;
  entry.primary = primary;
  return entry;
}

// A private home and runtime folder, the log captured, and config.toml's place there.
class SettingsFilesTest : public ::testing::Test {
protected:
  // Has to stay ahead of path, whose initializer asks the session for its home.
  testing::PrivateSession session;
  testing::LogCapture log;
  std::filesystem::path path = session.home() / ".tessaline" / "config.toml";

  // The record must be one that can be written as text, since the result is used without a check.
  void write_config(const config::Config& record) { testing::write_bytes(path, *config::write_config_text(record)); }
  // Tells an unreadable file from a missing one in the failure message. Either way the test is
  // marked as failed and goes on with a default record.
  config::Config file_config() {
    auto file = config::read_config_file(path);
    EXPECT_TRUE(file && *file) << (file ? "no config.toml" : file.error().message);
    return file && *file ? **file : config::Config{};
  }
  // 0 stands for a file whose metadata cannot be read.
  std::uint64_t write_time() {
    auto metadata = platform::file_metadata(path);
    return metadata ? metadata->last_write_time : 0;
  }
  // sha256sum's digest of config.toml, as an independent look at its bytes.
  std::string digest() {
    auto child = platform::ChildProcess::start({{"sha256sum", path.string()}, {}, false, true, false}).value();
    return child.read_stdout_to_end(std::chrono::seconds(10)).value_or("?");
  }
  std::uint32_t pending_length() {
    auto section = config::open_observation_section(path);
    // A value other than 0, so a section that fails to open is not mistaken for an empty one.
    return section ? section->length_word() : 0xDEAD;
  }
};

} // namespace tessaline::settings
