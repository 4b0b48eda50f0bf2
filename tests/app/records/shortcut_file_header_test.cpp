#include "app/records/shortcut_file_header.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tessaline::records {
namespace {

TEST(ShortcutFileHeader, VersionFromTheObjectOrTheArrayForm) {
  struct Case {
    std::string text;
    std::string expected; // the version, or the error's whole text
  };
  const std::vector<Case> cases = {
      {R"({"squeeze":{"type":"builtin"},"version":2,"scenarios":[{"x":null}]})", "2"},
      {"[1]", "1"},
      {" \n{\"version\":255}\n ", "255"},
      {R"({"version":256})", "invalid value: integer `256`, expected u8 at line 1 column 14"},
      {R"({"version":-1})", "invalid value: integer `-1`, expected u8 at line 1 column 13"},
      {R"({"version":2.0})", "invalid type: floating point `2.0`, expected u8 at line 1 column 14"},
      {R"({"version":2,"version":2})", "duplicate field `version` at line 1 column 22"},
      {R"({"scenarios":[]})", "missing field `version` at line 1 column 16"},
      {"[]", "invalid length 0, expected struct Header with 1 element at line 1 column 2"},
      {"[2,3]", "trailing characters at line 1 column 4"},
      {"\"2\"", "invalid type: string \"2\", expected struct Header at line 1 column 3"},
      {R"({"version":2} x)", "trailing characters at line 1 column 15"},
  };
  for (const auto& c : cases) {
    auto header = read_shortcut_file_header(c.text);
    EXPECT_EQ(header ? std::to_string(header->version) : header.error().message, c.expected) << c.text;
  }
}

} // namespace
} // namespace tessaline::records
