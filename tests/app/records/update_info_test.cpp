/*
 * Parses short JSON texts into an UpdateInfo, given as an object or as a two-element array, and
 * compares the error messages word for word, position included.
 */
#include "app/records/update_info.hpp"

#include <gtest/gtest.h>

namespace tessaline::records {
namespace {

TEST(UpdateInfo, SkipsUnknownKeysAndNamesTheFirstMissingField) {
  auto info = parse_json(R"({"notes":[1],"download_url":"https://x/y","version":"1.2.3"})", read_update_info);
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(*info, (UpdateInfo{"1.2.3", "https://x/y"}));
  EXPECT_EQ(parse_json(R"(["1.2.3","u"])", read_update_info).value(), (UpdateInfo{"1.2.3", "u"}));
  // A missing field is noticed only at the end of the object, so column 17 is the closing brace.
  // When both are missing, version is named first.
  EXPECT_EQ(parse_json(R"({"version":"1.2"})", read_update_info).error().message,
            "missing field `download_url` at line 1 column 17");
  EXPECT_EQ(parse_json("{}", read_update_info).error().message, "missing field `version` at line 1 column 2");
  EXPECT_EQ(parse_json(R"(["1.2"])", read_update_info).error().message,
            "invalid length 1, expected struct UpdateInfo with 2 elements at line 1 column 7");
  EXPECT_EQ(parse_json("1", read_update_info).error().message,
            "invalid type: integer `1`, expected struct UpdateInfo at line 1 column 1");
}

} // namespace
} // namespace tessaline::records
