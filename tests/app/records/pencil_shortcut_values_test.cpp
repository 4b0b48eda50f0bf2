#include "app/records/pencil_shortcut_values.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tessaline::records {
namespace {

JsonValue parsed(const std::string& text) {
  auto value = parse_json(text, [](JsonReader& reader) { return reader.read_value(); });
  EXPECT_TRUE(value) << text;
  return value ? *value : JsonValue{};
}

std::string verdict(const JsonRead<Shortcuts>& result) { return result ? "ok" : result.error().text(); }

const std::string undo = R"({"type":"builtin","action":"undo"})";
const std::string scenario = R"({"id":"a","name":"A","kind":{"web":null},"enabled":true,"macBundle":[],"winExe":[],)"
                             R"("keyword":"Miro","squeeze":null})";

TEST(PencilShortcutValues, ReadFromAnAlreadyParsedValueWithoutPositions) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"version":2,"squeeze":)" + undo + R"(,"doubleTap":["builtin",1],"scenarios":[)" + scenario + "]}", "ok"},
      {"[2," + undo + "," + undo + ",[]]", "ok"},
      {"[2," + undo + "," + undo + ",[],0]", "invalid length 5, expected fewer elements in array"},
      {"[2," + undo + "," + undo + "]", "invalid length 3, expected struct Shortcuts with 4 elements"},
      {R"({"version":256})", "invalid value: integer `256`, expected u8"},
      {R"({"version":"2"})", "invalid type: string \"2\", expected u8"},
      {R"({"version":2,"squeeze":)" + undo + R"(,"doubleTap":{"type":"builtin","action":12},"scenarios":[]})",
       "invalid value: integer `12`, expected variant index 0 <= i < 11"},
      {R"({"version":2,"squeeze":"undo","doubleTap":)" + undo + R"(,"scenarios":[]})",
       "invalid type: string \"undo\", expected internally tagged enum Binding"},
      {R"({"version":2,"squeeze":)" + undo + R"(,"doubleTap":)" + undo + R"(,"scenarios":[{"id":"a","kind":"App"}]})",
       "unknown variant `App`, expected `app` or `web`"},
      {R"({"version":2,"squeeze":)" + undo + R"(,"doubleTap":)" + undo + "}", "missing field `scenarios`"},
      {"7", "invalid type: integer `7`, expected struct Shortcuts"},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(verdict(deserialize_shortcuts(parsed(text))), expected) << text;
}

TEST(PencilShortcutValues, ARepeatedKeyKeepsItsLastValueAsAParsedMapDoes) {
  auto set = deserialize_shortcuts(parsed(R"({"version":1,"version":2,"squeeze":)" + undo +
                                          R"(,"doubleTap":{"action":"redo","type":"builtin"},"scenarios":[],"x":0})"));
  ASSERT_TRUE(set) << set.error().text();
  EXPECT_EQ(set->version, 2);
  EXPECT_EQ(set->double_tap, (Binding{Binding::Builtin{PencilAction::Redo}}));
  auto web = scenario_from_value(parsed(scenario));
  ASSERT_TRUE(web);
  EXPECT_EQ(web->kind, ScenarioKind::web);
  EXPECT_EQ(web->keyword, "Miro");
  EXPECT_EQ(web->squeeze, std::nullopt);
}

} // namespace
} // namespace tessaline::records
