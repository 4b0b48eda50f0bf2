/*
 * Checks how script text becomes a list of steps, and how device info becomes JSON. parse_script
 * reads one JSON object per line and yields typed steps, which the tests take out with std::get by
 * position. Pen ticks run on across the steps of a script, so the result of one line can depend on
 * those before it. Refused scripts are checked by their full message, including the line number.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tools/ipad-sim/device_info_json.hpp"
#include "tools/ipad-sim/sim_script.hpp"

namespace tessaline::ipad_sim {
namespace {

using namespace std::chrono_literals;
using protocol::EventType;

TEST(SimScript, ReadsEveryStepKind) {
  // The comment and the blank line yield no step, so the twelve objects give exactly twelve steps
  // and the indexes below follow the order of the lines.
  const char* text = R"(# a comment, then a blank line

{"op":"deviceInfo"}
{"op":"deviceInfo","info":{"modelIdentifier":"iPad13,4","storageGB":128}}
{"op":"deviceInfo","text":"not json"}
{"op":"trust","endpoint":"lab","commit":false,"model":"iPad13","replyTimeoutMs":250}
{"op":"events","events":[{"type":"TipDown","x":0.5,"y":0.25,"force":0.5,"altitude":1.0,"azimuth":0.5},{"type":0,"flags":9,"touchFlags":1,"tick":40}]}
{"op":"events","events":[{"type":"TipUp"}]}
{"op":"wait","ms":15}
{"op":"await","kind":"Ping","timeoutMs":700}
{"op":"awaitFile","path":"/tmp/next","timeoutMs":900}
{"op":"awaitLine","timeoutMs":900}
{"op":"frame","type":2,"hex":"00ff"}
{"op":"close"}
)";
  auto steps = parse_script(text);
  ASSERT_TRUE(steps) << steps.error().message;
  ASSERT_EQ(steps->size(), 12u);
  // Without info or text the step carries the default device info, already encoded.
  EXPECT_EQ(std::get<step::DeviceInfo>((*steps)[0]).json, encode_device_info(default_device_info()));
  EXPECT_EQ(std::get<step::DeviceInfo>((*steps)[1]).json, R"({"modelIdentifier":"iPad13,4","storageGB":128})");
  // The text form is passed on unchanged and need not be JSON, so a script can send a broken
  // payload.
  EXPECT_EQ(std::get<step::DeviceInfo>((*steps)[2]).json, "not json");
  EXPECT_EQ(std::get<step::Trust>((*steps)[3]), (step::Trust{"lab", false, "iPad13", 250ms}));
  const auto& events = std::get<step::Events>((*steps)[4]).records;
  ASSERT_EQ(events.size(), 2u);
  // The line gave no flags, touchFlags or tick: flags defaults to 1, touchFlags to 0, and ticks
  // start at 1.
  EXPECT_EQ(events[0], (PenRecord{EventType::TipDown, 1, 0, 0.5f, 0.25f, 0.5f, 1.0f, 0.5f, 1}));
  // The type may be a number as well as a name, here 0 for Move, and coordinates left out are 0.
  EXPECT_EQ(events[1], (PenRecord{EventType::Move, 9, 1, 0, 0, 0, 0, 0, 40}));
  // Ticks go on from the last one given.
  EXPECT_EQ(std::get<step::Events>((*steps)[5]).records.at(0).tick, 41u);
  EXPECT_EQ(std::get<step::Wait>((*steps)[6]).duration, 15ms);
  EXPECT_EQ(std::get<step::Await>((*steps)[7]), (step::Await{protocol::ControlKind::Ping, 700ms}));
  EXPECT_EQ(std::get<step::AwaitFile>((*steps)[8]), (step::AwaitFile{"/tmp/next", 900ms}));
  EXPECT_EQ(std::get<step::AwaitLine>((*steps)[9]), (step::AwaitLine{900ms}));
  // Each pair of hex digits is one byte: 00ff becomes 0x00 and 0xFF.
  EXPECT_EQ(std::get<step::RawFrame>((*steps)[10]), (step::RawFrame{2, {0x00, 0xFF}}));
  EXPECT_TRUE(std::holds_alternative<step::Close>((*steps)[11]));
}

TEST(SimScript, StrokeExpandsToTheDefaultStrokeWithTicksGoingOn) {
  auto steps = parse_script("{\"op\":\"events\",\"events\":[{\"type\":\"Move\",\"tick\":99}]}\n{\"op\":\"stroke\"}");
  ASSERT_TRUE(steps) << steps.error().message;
  // One step for the events line and three for the stroke, which is split into batches.
  ASSERT_EQ(steps->size(), 4u);
  std::vector<PenRecord> records;
  // Starts at 1 to leave out the events line, then joins the batches, so the test does not depend
  // on where the stroke is split.
  for (std::size_t index = 1; index < steps->size(); ++index) {
    const auto& batch = std::get<step::Events>((*steps)[index]).records;
    records.insert(records.end(), batch.begin(), batch.end());
  }
  auto expected = default_stroke();
  // The default stroke counts its ticks from 1, so after a tick of 99 its first record gets 100
  // and its tenth 109.
  for (auto& record : expected)
    record.tick += 99;
  EXPECT_EQ(records, expected);
}

TEST(SimScript, DefaultScriptSendsDeviceInfoThenTheStroke) {
  const auto steps = default_script();
  // Device info comes first, then the three batches of the stroke.
  ASSERT_EQ(steps.size(), 4u);
  const auto info = nlohmann::json::parse(std::get<step::DeviceInfo>(steps[0]).json);
  EXPECT_EQ(info.at("modelIdentifier"), "iPad8,11");
  EXPECT_EQ(info.at("storageGB"), 256);
  std::vector<PenRecord> records;
  for (std::size_t index = 1; index < steps.size(); ++index) {
    const auto& batch = std::get<step::Events>(steps[index]).records;
    records.insert(records.end(), batch.begin(), batch.end());
  }
  EXPECT_EQ(records, default_stroke());
}

TEST(SimScript, RefusesBadLinesNamingTheLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"{", "script line 1: not JSON"},
      {"\n[1]", "script line 2: a step must be an object with an 'op'"},
      {R"({"op":"dance"})", "script line 1: unknown op 'dance'"},
      {R"({"op":"close","now":true})", "script line 1: unknown key 'now'"},
      {R"({"op":"events"})", "script line 1: 'events' needs an 'events' array"},
      {R"({"op":"events","events":[{"x":0.5}]})", "script line 1: an event needs a 'type'"},
      {R"({"op":"events","events":[{"type":"Jump"}]})", "script line 1: unknown event type \"Jump\""},
      {R"({"op":"events","events":[{"type":"Move","flags":256}]})",
       "script line 1: 'flags' must be an integer from 0 to 255"},
      {R"({"op":"events","events":[{"type":"Move","x":"left"}]})", "script line 1: 'x' must be a number"},
      {R"({"op":"await","kind":"Nap"})", "script line 1: unknown kind 'Nap'"},
      {R"({"op":"awaitFile","timeoutMs":5})", "script line 1: 'awaitFile' needs a 'path'"},
      {R"({"op":"awaitFile","path":""})", "script line 1: 'awaitFile' needs a 'path'"},
      {R"({"op":"awaitLine","kind":"Ping"})", "script line 1: unknown key 'kind'"},
      {R"({"op":"frame","hex":"00"})", "script line 1: 'frame' needs a 'type'"},
      {R"({"op":"frame","type":2,"hex":"0g"})", "script line 1: 'hex' is not hexadecimal"},
      {R"({"op":"wait","ms":-1})", "script line 1: 'ms' must be an integer from 0 to 3600000"},
      {R"({"op":"trust","commit":"yes"})", "script line 1: 'commit' must be true or false"},
      {R"({"op":"deviceInfo","info":{},"text":""})", "script line 1: 'deviceInfo' takes 'info' or 'text', not both"},
  };
  for (const Case& c : cases) {
    auto steps = parse_script(c.text);
    // Stops the test if a bad line was accepted, since there is then no error to read below.
    ASSERT_FALSE(steps) << c.text;
    EXPECT_EQ(steps.error().message, c.error) << c.text;
  }
}

TEST(DeviceInfoJson, WritesTheRecordsKeysInOrderAndLeavesOutAbsentOnes) {
  protocol::DeviceInfo info;
  info.model_identifier = "iPad13,4";
  info.storage_gb = 64;
  // Compared as text, so key order and spacing count too, and a field that was not set is left out
  // rather than written as null.
  EXPECT_EQ(encode_device_info(info), R"({"modelIdentifier":"iPad13,4","storageGB":64})");
  EXPECT_EQ(
      encode_device_info(default_device_info()),
      R"({"modelIdentifier":"iPad8,11","storageGB":256,"osVersion":"17.5","batteryLevel":0.75,"isCharging":false})");
}

} // namespace
} // namespace tessaline::ipad_sim
