#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/config/config_path.hpp"
#include "app/config/observation_section.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::config {

// A private home and profile for one test, the default logger captured, and where config.toml lives there.
class ConfigSessionTest : public ::testing::Test {
protected:
  testing::PrivateSession session;
  testing::LogCapture log;
  std::filesystem::path path = session.home() / ".tessaline" / "config.toml";
};

// The length word of the session's observation section; 0xDEAD when it cannot be opened.
inline std::uint32_t pending_length() {
  auto section = open_observation_section(*config_file_path());
  return section ? section->length_word() : 0xDEAD;
}

// A monitor's display key and the source name it is seen under.
inline const std::string monitor_key = "\\\\?\\DISPLAY#DEL41A8#5&1#{e6f07b5f}#target:4353#adapter:pci";
inline const std::string monitor_source = "\\\\?\\DISPLAY#DEL41A8#5&1#{e6f07b5f}#target:4353#source:\\\\.\\DISPLAY1";

} // namespace tessaline::config
