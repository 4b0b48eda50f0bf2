#include "app/records/published_update_state.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tessaline::records {
namespace {

Result<PublishedUpdateState> read(std::string_view text) { return parse_json(text, read_published_update_state); }

TEST(PublishedUpdateState, WrittenCompactlyInFieldOrderAndReadBack) {
  const std::vector<std::pair<PublishedUpdateState, std::string>> cases = {
      {{CurrentUpdateState{1700000000}}, R"({"Current":{"checked_at_unix_secs":1700000000}})"},
      {{AvailableUpdateState{UINT64_MAX, {"0.4.0", "https://download.tessaline.test/\u00e9.msi"}}},
       R"({"Available":{"checked_at_unix_secs":18446744073709551615,"update":{"version":"0.4.0",)"
       "\"download_url\":\"https://download.tessaline.test/\u00e9.msi\"}}}"},
  };
  for (const auto& [state, text] : cases) {
    EXPECT_EQ(serialize_published_update_state(state), text);
    auto back = read(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(*back, state);
  }
}

TEST(PublishedUpdateState, OtherFormsReadOrFailWithTheirMessages) {
  struct Case {
    std::string text;
    std::string expected; // "current N", "available N VERSION URL", or the error's text
  };
  const std::vector<Case> cases = {
      {R"({"Current":[5]})", "current 5"},
      {R"({"Current":{"x":[{}],"checked_at_unix_secs":5}})", "current 5"},
      {R"({"Available":[6,["1.0.0","u"]]})", "available 6 1.0.0 u"},
      {R"({"Available":{"update":{"download_url":"u","extra":1,"version":"1.0.0"},"checked_at_unix_secs":6}})",
       "available 6 1.0.0 u"},
      {R"("Current")", "invalid type: unit variant, expected struct variant at line 1 column 9"},
      {R"("Later")", "unknown variant `Later`, expected `Current` or `Available` at line 1 column 7"},
      {R"({"current":{}})", "unknown variant `current`, expected `Current` or `Available` at line 1 column 10"},
      {R"({"Current":{}})", "missing field `checked_at_unix_secs` at line 1 column 13"},
      {R"({"Current":[]})",
       "invalid length 0, expected struct variant PublishedUpdateState::Current with 1 element at line 1 column 13"},
      {R"({"Current":{"checked_at_unix_secs":1,"checked_at_unix_secs":2}})",
       "duplicate field `checked_at_unix_secs` at line 1 column 59"},
      {R"({"Current":null})",
       "invalid type: null, expected struct variant PublishedUpdateState::Current at line 1 column 15"},
      {R"({"Available":{"checked_at_unix_secs":1}})", "missing field `update` at line 1 column 39"},
      {R"({"Available":{"checked_at_unix_secs":1,"update":{"version":"1"}}})",
       "missing field `download_url` at line 1 column 63"},
      {R"({"Available":{"checked_at_unix_secs":1,"update":"1.0"}})",
       "invalid type: string \"1.0\", expected struct UpdateInfo at line 1 column 53"},
      {R"({"Current":{"checked_at_unix_secs":1},"Available":{}})", "expected value at line 1 column 37"},
      {"null", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    auto state = read(c.text);
    std::string got;
    if (!state) {
      got = state.error().message;
    } else if (const auto* current = std::get_if<CurrentUpdateState>(&state->value)) {
      got = "current " + std::to_string(current->checked_at_unix_secs);
    } else {
      const auto& available = std::get<AvailableUpdateState>(state->value);
      got = "available " + std::to_string(available.checked_at_unix_secs) + " " + available.update.version + " " +
            available.update.download_url;
    }
    EXPECT_EQ(got, c.expected) << c.text;
  }
}

} // namespace
} // namespace tessaline::records
