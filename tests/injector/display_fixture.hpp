#pragma once

#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "injector/display_entry.hpp"
#include "platform/raw_display_json.hpp"

namespace tessaline::injector {

// Readable failures when display lists differ.
inline void PrintTo(const DisplayEntry& d, std::ostream* out) {
  *out << "{key=" << d.key << " name=" << d.name << " alias=" << d.alias_key.value_or("<none>") << " rect=(" << d.x
       << "," << d.y << "," << d.width << "," << d.height << ") dpi=" << d.dpi_x << "/" << d.dpi_y
       << " confirmed=" << d.path_confirmed << " primary=" << d.primary << "}";
}

// Raw display records from tests/support/fixtures/displays/.
inline platform::RawDisplaySnapshot load_display_fixture(const std::string& name) {
  const std::string path = std::string(TESSALINE_FIXTURES_DIR) + "/displays/" + name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot open " << path;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto snapshot = platform::parse_raw_displays_json(text);
  EXPECT_TRUE(snapshot.has_value()) << (snapshot ? "" : snapshot.error().message);
  return snapshot.value_or(platform::RawDisplaySnapshot{});
}

} // namespace tessaline::injector
