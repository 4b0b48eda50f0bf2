#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/desktop_input_flags.hpp"
#include "tests/support/file_bytes.hpp"

// What a receiver injected, as its injection log (TESSALINE_INJECT_LOG) holds it: one JSON object a line.
namespace tessaline::testing {

// The pen frames of the injection log, in the order injected; other entries and unreadable lines are passed over.
inline std::vector<nlohmann::json> pen_frames(const std::filesystem::path& log) {
  std::vector<nlohmann::json> frames;
  std::istringstream lines(read_bytes(log));
  for (std::string line; std::getline(lines, line);) {
    auto entry = nlohmann::json::parse(line, nullptr, false);
    if (!entry.is_discarded() && entry.value("kind", "") == "pen")
      frames.push_back(std::move(entry));
  }
  return frames;
}

// How often the pen was lifted in the injection log: once for each stroke the iPad drew through a receiver.
inline std::size_t lifts(const std::filesystem::path& log) {
  std::size_t count = 0;
  for (const auto& frame : pen_frames(log))
    count += (frame["flags"].get<std::uint32_t>() & platform::POINTER_FLAG_UP) != 0 ? 1 : 0;
  return count;
}

} // namespace tessaline::testing
