/*
 * Checks that the memo gives back a remembered entry list only for a byte-identical answer, and
 * that it holds just the latest one.
 */
#include "transport/usb/usb_listing_memo.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace tessaline::usb {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(DeviceListingMemo, KnowsNothingAtFirst) {
  const DeviceListingMemo memo;
  EXPECT_EQ(memo.find(bytes("<plist/>")), nullptr);
  EXPECT_EQ(memo.find({}), nullptr);
}

TEST(DeviceListingMemo, GivesTheEntriesOnlyForTheSameBytes) {
  DeviceListingMemo memo;
  const std::vector<UsbDeviceEntry> entries{{"key-a", 7}, {"key-b", 9}};
  memo.remember(bytes("answer one"), entries);
  const auto* known = memo.find(bytes("answer one"));
  ASSERT_NE(known, nullptr);
  EXPECT_EQ(*known, entries);
  // These change the last byte, drop it, add one, or leave nothing, so neither a shared prefix nor
  // an equal length is enough.
  for (std::string_view other : {"answer onf", "answer on", "answer one ", ""})
    EXPECT_EQ(memo.find(bytes(other)), nullptr) << other;
}

TEST(DeviceListingMemo, ANewAnswerReplacesTheOld) {
  DeviceListingMemo memo;
  memo.remember(bytes("first"), {{"key-a", 7}});
  // An empty list is still a known answer: find gives a non-null pointer to it.
  memo.remember(bytes("second"), {});
  EXPECT_EQ(memo.find(bytes("first")), nullptr);
  const auto* known = memo.find(bytes("second"));
  ASSERT_NE(known, nullptr);
  EXPECT_TRUE(known->empty());
}

} // namespace
} // namespace tessaline::usb
