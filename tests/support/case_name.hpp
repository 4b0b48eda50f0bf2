#pragma once

#include <cctype>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace tessaline::testing {

// A case's description as a test name that ctest -R can pick out: every run of letters and digits starts with a
// capital and the rest goes, except that a break between two digits becomes "_" so numbers stay apart
// ("speed setting clamped to 0.5" → "SpeedSettingClampedTo0_5").
inline std::string case_name(std::string_view description) {
  std::string name;
  bool word_start = true;
  bool broken = false; // something other than a letter or digit came since the last one kept
  for (const char c : description) {
    const auto byte = static_cast<unsigned char>(c);
    if (!std::isalnum(byte)) {
      broken = true;
      word_start = true;
      continue;
    }
    if (broken && !name.empty() && std::isdigit(static_cast<unsigned char>(name.back())) && std::isdigit(byte))
      name += '_';
    name += word_start ? static_cast<char>(std::toupper(byte)) : c;
    word_start = false;
    broken = false;
  }
  return name.empty() ? "Empty" : name;
}

// Names each case of an INSTANTIATE_TEST_SUITE_P after its description member, e.g. NamedAfter<&TapCase::what>.
template <auto member> struct NamedAfter {
  template <typename Case> std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return case_name(info.param.*member);
  }
};

} // namespace tessaline::testing
