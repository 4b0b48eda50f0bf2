/*
 * Checks that utf8_lossy copies well-formed UTF-8 unchanged and puts a replacement character where
 * the bytes are ill-formed. A table of named inputs drives one parameterised test; the rows matter
 * chiefly for how many replacements a bad run yields.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/config/utf8_text.hpp"

namespace tessaline::config {
namespace {

struct LossyCase {
  std::string name;
  std::string input;
  std::string expected;
};

void PrintTo(const LossyCase& c, std::ostream* out) { *out << c.name; }

class LossyCases : public ::testing::TestWithParam<LossyCase> {};

TEST_P(LossyCases, KeepsWellFormedRunsAndReplacesEachBadSequence) {
  EXPECT_EQ(utf8_lossy(GetParam().input), GetParam().expected);
}

// U+FFFD, the Unicode replacement character, as its three UTF-8 bytes.
const std::string replacement = "\xEF\xBF\xBD";

// E6 9D is a valid start of a three-byte sequence, so the cut-off pair gives one replacement. FF
// and FE can start nothing and give one each. In ED A0 80 the second byte is already not allowed
// after ED, so the three bytes are replaced one by one. Some literals are split because a hex
// escape takes in all hex digits that follow: "\xFFcd" would be read as a single escape.
INSTANTIATE_TEST_SUITE_P(Texts, LossyCases,
                         ::testing::Values(LossyCase{"Empty", "", ""},
                                           LossyCase{"PlainPath", "/home/user/.tessaline/config.toml",
                                                     "/home/user/.tessaline/config.toml"},
                                           LossyCase{"MultiByte", "/home/\xE6\x9D\x8E/\xC3\xA9t\xC3\xA9",
                                                     "/home/\xE6\x9D\x8E/\xC3\xA9t\xC3\xA9"},
                                           LossyCase{"BadByteInTheMiddle",
                                                     "ab\xFF"
                                                     "cd",
                                                     "ab" + replacement + "cd"},
                                           LossyCase{"BadByteFirst", "\x80rest", replacement + "rest"},
                                           LossyCase{"TwoBadBytesInARow",
                                                     "a\xFF\xFE"
                                                     "b",
                                                     "a" + replacement + replacement + "b"},
                                           LossyCase{"BrokenSequenceThenText",
                                                     "x\xE6\x9D"
                                                     "y",
                                                     "x" + replacement + "y"},
                                           LossyCase{"SequenceCutOffByTheEnd", "tail\xE6\x9D", "tail" + replacement},
                                           LossyCase{"SurrogateEncoding", "s\xED\xA0\x80t",
                                                     "s" + replacement + replacement + replacement + "t"}),
                         [](const auto& info) { return info.param.name; });

} // namespace
} // namespace tessaline::config
