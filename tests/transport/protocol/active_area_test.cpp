#include "transport/protocol/active_area.hpp"

#include <string>

#include <gtest/gtest.h>

namespace tessaline::protocol {
namespace {

std::string body_text(const ActiveArea& area, bool limit, std::size_t max_pdu) {
  auto body = build_active_area_body(area, limit, max_pdu);
  EXPECT_TRUE(body) << body.error().message;
  if (!body)
    return {};
  EXPECT_EQ(body->first, ControlKind::ActiveArea);
  return std::string(body->second.begin(), body->second.end());
}

ActiveArea full_area() {
  ActiveArea area;
  area.ipad_region = {0.0, 0.0, 1.0, 1.0};
  area.display_region = {0.0, 0.0, 1.0, 1.0};
  area.finger_tap_enabled = true;
  area.finger_scroll_enabled = false;
  area.host_name = "STUDIO";
  area.host_platform = "windows";
  return area;
}

constexpr const char* with_host =
    R"({"iPadRegion":{"x":0.0,"y":0.0,"width":1.0,"height":1.0},"displayRegion":{"x":0.0,"y":0.0,"width":1.0,)"
    R"("height":1.0},"fingerTapEnabled":true,"fingerScrollEnabled":false,"hostName":"STUDIO","hostPlatform":"windows"})";
constexpr const char* without_host =
    R"({"iPadRegion":{"x":0.0,"y":0.0,"width":1.0,"height":1.0},"displayRegion":{"x":0.0,"y":0.0,"width":1.0,)"
    R"("height":1.0},"fingerTapEnabled":true,"fingerScrollEnabled":false})";

TEST(ActiveArea, BudgetFromTheMaximumPdu) {
  struct Case {
    std::size_t max_pdu, budget;
  };
  const Case cases[] = {{185, 156}, {0, 0}, {3, 0}, {29, 0}, {30, 1}, {515, 486}, {600, 486}, {23, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(active_area_budget(c.max_pdu), c.budget) << c.max_pdu;
}

TEST(ActiveArea, WritesKeysInOrderAndDropsHostFieldsOnlyWhenOverBudget) {
  const std::string full = with_host;
  ASSERT_GT(full.size(), 156u);
  EXPECT_EQ(body_text(full_area(), false, 0), full);
  EXPECT_EQ(body_text(full_area(), true, 185), without_host);
  EXPECT_EQ(body_text(full_area(), true, 0), without_host);
  EXPECT_EQ(body_text(full_area(), true, 26 + 3 + full.size()), full); // exactly fits
  EXPECT_EQ(body_text(full_area(), true, 26 + 3 + full.size() - 1), without_host);

  // Still too long without the host fields: sent anyway.
  ActiveArea precise = full_area();
  precise.ipad_region = {0.123456789, 0.25, 0.5, 0.75};
  EXPECT_EQ(body_text(precise, true, 100).find("hostName"), std::string::npos);
}

TEST(ActiveArea, OptionalFieldsAreLeftOutWhenAbsent) {
  ActiveArea area;
  area.ipad_region = {0.1, 0.2, 0.3, 0.4};
  EXPECT_EQ(body_text(area, false, 0),
            R"({"iPadRegion":{"x":0.1,"y":0.2,"width":0.3,"height":0.4},"displayRegion":{"x":0.0,"y":0.0,)"
            R"("width":1.0,"height":1.0}})");
}

TEST(ActiveArea, AHostNameThatIsNotUtf8IsAWriterError) {
  ActiveArea area = full_area();
  area.host_name = std::string("PC\xff");
  auto body = build_active_area_body(area, false, 0);
  ASSERT_FALSE(body);
  EXPECT_NE(body.error().message.find("invalid UTF-8"), std::string::npos) << body.error().message;
}

} // namespace
} // namespace tessaline::protocol
