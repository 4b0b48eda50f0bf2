#include "app/records/pencil_shortcut_codecs.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/records/binding_reader.hpp"

namespace tessaline::records {
namespace {

template <typename T> std::string verdict(const Result<T>& result) { return result ? "ok" : result.error().message; }

std::string at(std::size_t column) { return " at line 1 column " + std::to_string(column); }

const std::string krita =
    R"({"id":"krita","name":"Krita","kind":"app","enabled":true,"macBundle":[],"winExe":["krita.exe"]})";
const std::string undo = R"({"type":"builtin","action":"undo"})";

// A shortcut set whose squeeze binding is `binding`; a failure found inside the buffered binding is placed
// right after it, where the set's reader stood.
std::string with_squeeze(const std::string& binding) {
  return R"({"version":2,"squeeze":)" + binding + R"(,"doubleTap":)" + undo + R"(,"scenarios":[]})";
}
std::size_t after_squeeze(const std::string& binding) {
  return std::string(R"({"version":2,"squeeze":)").size() + binding.size();
}

const std::string actions = "one of `rightClick`, `middleClick`, `undo`, `redo`, `toggleEraser`, `pan`, "
                            "`brushLarger`, `brushSmaller`, `zoomIn`, `zoomOut`, `disabled`";

TEST(PencilShortcutCodecs, BindingsReadByTheirTagWithExactMessages) {
  struct Case {
    std::string binding;
    std::string expected; // "ok", a message placed after the binding, or a message with its own position
    bool own_position = false;
  };
  const std::vector<Case> cases = {
      {undo, "ok"},
      {R"({"action":"undo","type":"builtin"})", "ok"},
      {R"(["builtin","redo"])", "ok"},
      {R"({"type":"builtin","action":3})", "ok"},
      {R"({"type":"builtin","action":{"undo":null}})", "ok"},
      {R"({"type":"builtin","action":"toggleEraser"})", "ok"},
      {R"({"type":"key","keys":[{"code":"KeyY","mods":["Primary"]}]})", "ok"},
      {R"({"type":"key","keys":[{"code":"KeyA","mods":[],"note":1}]})", "ok"},
      {R"({"type":"key","keys":[["KeyA",["Shift",{"Alt":null},"Shift"]]]})", "ok"},
      {R"({"type":"alternate","keys":[{"code":"KeyZ","mods":[]},{"code":"KeyY","mods":["Control","Shift"]}]})", "ok"},
      {R"({"type":"builtin","action":11})", "invalid value: integer `11`, expected variant index 0 <= i < 11"},
      {R"({"type":"builtin","action":"Undo"})", "unknown variant `Undo`, expected " + actions},
      {R"({"type":"builtin","action":true})", "invalid type: boolean `true`, expected string or map"},
      {R"({"type":"builtin","action":{"undo":1}})", "invalid type: integer `1`, expected unit"},
      {R"({"type":"builtin","action":{}})", "invalid value: map, expected map with a single key"},
      {R"({"type":"builtin","action":"undo","extra":1})", "unknown field `extra`, expected `action`"},
      {R"({"type":"builtin","action":"undo","action":"redo"})", "duplicate field `action`"},
      {R"({"type":"builtin"})", "missing field `action`"},
      {R"({"type":"key","keys":[{"code":"KeyA","mods":[]},{"code":"KeyB","mods":[]}]})",
       "invalid length 2, expected an array of length 1"},
      {R"({"type":"alternate","keys":[{"code":"KeyA","mods":[]}]})", "invalid length 1, expected an array of length 2"},
      {R"({"type":"key","keys":{}})", "invalid type: map, expected an array of length 1"},
      {R"({"type":"key","keys":[{"code":"KeyA","mods":["Ctrl"]}]})",
       "unknown variant `Ctrl`, expected one of `Control`, `Alt`, `Shift`, `Primary`, `Meta`"},
      {R"({"type":"key","keys":[{"code":"KeyA","mods":[5]}]})",
       "invalid value: integer `5`, expected variant index 0 <= i < 5"},
      {R"({"type":"key","keys":[{"code":"KeyA"}]})", "missing field `mods`"},
      {R"({"type":"key","keys":[{"mods":[]}]})", "missing field `code`"},
      {R"({"type":"key","keys":[{"code":1,"mods":[]}]})", "invalid type: integer `1`, expected a string"},
      {R"({"type":"key","keys":[{"code":"KeyA","mods":"Shift"}]})",
       "invalid type: string \"Shift\", expected a sequence"},
      {R"({"type":"key","keys":[["KeyA"]]})", "invalid length 1, expected struct Chord with 2 elements"},
      {R"({"type":"key","keys":[["KeyA",[],3]]})", "invalid length 3, expected 2 elements in sequence"},
      {R"({"type":"key","keys":[5]})", "invalid type: integer `5`, expected struct Chord"},
      {R"(["key"])", "invalid length 0, expected struct variant Binding::Key with 1 element"},
      {R"(["key",[{"code":"KeyA","mods":[]}],1])", "invalid length 2, expected 1 element in sequence"},
      {R"({"action":"undo"})", "missing field `type`"},
      {"[]", "missing field `type`"},
      {R"({"type":"Builtin","action":"undo"})",
       "unknown variant `Builtin`, expected one of `builtin`, `key`, `alternate`" + at(40), true},
      {R"({"type":1})", "invalid type: integer `1`, expected variant identifier" + at(32), true},
      {R"({"type":"builtin","type":"key"})", "duplicate field `type`" + at(47), true},
      {R"("undo")", "invalid type: string \"undo\", expected internally tagged enum Binding" + at(29), true},
      {"5", "invalid type: integer `5`, expected internally tagged enum Binding" + at(24), true},
      {"null", "invalid type: null, expected internally tagged enum Binding" + at(27), true},
      {R"({"type":"key","keys":[1,]})", "trailing comma" + at(48), true},
  };
  for (const auto& c : cases) {
    const std::string document = with_squeeze(c.binding);
    std::string expected = c.expected;
    if (expected != "ok" && !c.own_position)
      expected += at(after_squeeze(c.binding));
    EXPECT_EQ(verdict(parse_shortcuts(document)), expected) << document;
  }
}

TEST(PencilShortcutCodecs, BindingValuesAreTheOnesWritten) {
  auto set =
      parse_shortcuts(with_squeeze(R"({"type":"alternate","keys":[["KeyZ",[]],{"code":"KeyY","mods":[3,"Meta"]}]})"));
  ASSERT_TRUE(set) << set.error().message;
  const Binding alternate{
      Binding::Alternate{{Chord{"KeyZ", {}}, Chord{"KeyY", {ChordModifier::Primary, ChordModifier::Meta}}}}};
  EXPECT_EQ(set->squeeze, alternate);
  EXPECT_EQ(set->double_tap, (Binding{Binding::Builtin{PencilAction::Undo}}));
  auto numbered = parse_shortcuts(with_squeeze(R"(["builtin",10])"));
  ASSERT_TRUE(numbered);
  EXPECT_EQ(numbered->squeeze, (Binding{Binding::Builtin{PencilAction::Disabled}}));
}

TEST(PencilShortcutCodecs, ScenariosShortcutsAndLegacyRecords) {
  const std::string no_win_exe = R"({"id":"a","name":"A","kind":"app","enabled":true,"macBundle":["x"]})";
  const std::string twice = R"({"id":"a","name":"A","name":"A"})";
  const std::string app_kind = R"({"id":"a","name":"A","kind":"App"})";
  const std::string legacy_global = R"({"squeeze":{"fallback":{"action":"undo"}})";
  struct Case {
    std::string document;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {R"({"version":2,"squeeze":)" + undo + R"(,"doubleTap":)" + undo + R"(,"scenarios":[)" + krita + "]}", "ok"},
      {R"({"comment":"mine","version":2,"squeeze":)" + undo + R"(,"doubleTap":)" + undo + R"(,"scenarios":[]})", "ok"},
      {R"({"version":256})", "invalid value: integer `256`, expected u8" + at(14)},
      {R"({"version":-1})", "invalid value: integer `-1`, expected u8" + at(13)},
      {R"({"version":2.0})", "invalid type: floating point `2.0`, expected u8" + at(14)},
      {R"({"version":2,"squeeze":)" + undo + "}", "missing field `doubleTap`" + at(58)},
      {R"([2,)" + undo + "," + undo + ",[]]", "ok"},
      {R"([2,)" + undo + "," + undo + "]", "invalid length 3, expected struct Shortcuts with 4 elements" + at(73)},
      {R"({"version":2,"squeeze":)" + undo + R"(,"doubleTap":)" + undo + R"(,"scenarios":[)" + no_win_exe + "]}",
       "missing field `winExe`" + at(118 + no_win_exe.size())},
      {R"({"version":2,"squeeze":)" + undo + R"(,"doubleTap":)" + undo + R"(,"scenarios":[)" + twice + "]}",
       "duplicate field `name`" + at(118 + 27)},
      {R"({"version":2,"squeeze":)" + undo + R"(,"doubleTap":)" + undo + R"(,"scenarios":[)" + app_kind + "]}",
       "unknown variant `App`, expected `app` or `web`" + at(118 + app_kind.size() - 1)},
      {R"({"version":2,"squeeze":)" + undo + R"(,"doubleTap":)" + undo +
           R"(,"scenarios":[["a","A","app",true,[],[]]]})",
       "invalid length 6, expected struct Scenario with 9 elements" + at(118 + 26)},
      {legacy_global + R"(,"doubleTap":{"fallback":)" + undo + R"(},"scenarios":[]})",
       "missing field `type`" + at(legacy_global.size() - 1)},
      {R"({"squeeze":{"fallback":)" + undo + R"(},"doubleTap":{"fallback":)" + undo + R"(},"scenarios":[]})", "legacy"},
  };
  for (const auto& c : cases) {
    if (c.expected == "legacy") {
      EXPECT_EQ(verdict(parse_legacy(c.document)), "ok") << c.document;
      EXPECT_NE(verdict(parse_shortcuts(c.document)), "ok");
      continue;
    }
    if (c.document.starts_with(R"({"squeeze")")) {
      EXPECT_EQ(verdict(parse_legacy(c.document)), c.expected) << c.document;
      continue;
    }
    EXPECT_EQ(verdict(parse_shortcuts(c.document)), c.expected) << c.document;
  }
}

TEST(PencilShortcutCodecs, ScenarioFormsAndAbsentOptionals) {
  const Scenario krita_scenario{"krita", "Krita", ScenarioKind::app, true, {}, {"krita.exe"}, {}, {}, {}};
  auto object = parse_json(krita, read_scenario);
  ASSERT_TRUE(object) << object.error().message;
  EXPECT_EQ(*object, krita_scenario);

  auto web = parse_json(R"(["board","Board",{"web":null},false,[],[],"Miro",null,)" + undo + "]", read_scenario);
  ASSERT_TRUE(web) << web.error().message;
  EXPECT_EQ(web->kind, ScenarioKind::web);
  EXPECT_EQ(web->keyword, "Miro");
  EXPECT_EQ(web->squeeze, std::nullopt);
  EXPECT_EQ(web->double_tap, (Binding{Binding::Builtin{PencilAction::Undo}}));

  auto nulls = parse_json(R"({"keyword":null,"squeeze":null,"id":"a","name":"A","kind":"web","enabled":false,)"
                          R"("macBundle":["m","m"],"winExe":[],"unknown":{"deep":[{}]}})",
                          read_scenario);
  ASSERT_TRUE(nulls) << nulls.error().message;
  EXPECT_EQ(nulls->keyword, std::nullopt);
  EXPECT_EQ(nulls->mac_bundle, (std::vector<std::string>{"m", "m"}));

  auto catalog = parse_catalog(R"({"defaults":[)" + krita + R"(],"templates":[]})");
  ASSERT_TRUE(catalog) << catalog.error().message;
  EXPECT_EQ(catalog->defaults, std::vector<Scenario>{krita_scenario});
  EXPECT_EQ(verdict(parse_catalog(R"({"defaults":[]})")), "missing field `templates`" + at(15));
  EXPECT_EQ(verdict(parse_catalog("[[]]")), "invalid length 1, expected struct Catalog with 2 elements" + at(4));
  EXPECT_EQ(verdict(parse_catalog("\"x\"")), "invalid type: string \"x\", expected struct Catalog" + at(3));
}

} // namespace
} // namespace tessaline::records
