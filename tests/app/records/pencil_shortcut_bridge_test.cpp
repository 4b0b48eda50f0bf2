// The JSON forms the settings page exchanges with the program: what the page may send back, and what it receives.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/records/pencil_catalog.hpp"
#include "app/records/pencil_shortcut_codecs.hpp"
#include "app/records/pencil_shortcut_values.hpp"
#include "app/records/pencil_shortcut_writer.hpp"

namespace tessaline::records {
namespace {

JsonValue parsed(const std::string& text) {
  auto value = parse_json(text, [](JsonReader& reader) { return reader.read_value(); });
  EXPECT_TRUE(value) << text;
  return value ? *value : JsonValue{};
}

const std::string undo = R"({"type":"builtin","action":"undo"})";
const std::string krita = R"({"id":"krita","name":"Krita","kind":"app","enabled":true,"macBundle":[],)"
                          R"("winExe":["krita.exe"]})";

std::string set_with(const std::string& squeeze, const std::string& scenarios = "[]") {
  return R"({"version":2,"squeeze":)" + squeeze + R"(,"doubleTap":)" + undo + R"(,"scenarios":)" + scenarios + "}";
}

// What the page sends, written the way the program writes it back; or the error's message.
std::string round_trip(const std::string& text) {
  auto set = deserialize_shortcuts(parsed(text));
  return set ? serialize_shortcuts(*set).dump() : "error: " + set.error().message;
}

TEST(PencilShortcutBridge, PageFormsReadLikeTheWrittenOnes) {
  const std::string written_undo = R"({"type":"builtin","action":"undo"})";
  struct Case {
    std::string name;
    std::string sent;
    std::string same_as; // another form that must read to the same record
  };
  const std::vector<Case> cases = {
      {"type last", set_with(R"({"action":"redo","type":"builtin"})"),
       set_with(R"({"type":"builtin","action":"redo"})")},
      {"binding array", set_with(R"(["key",[{"code":"KeyE","mods":[]}]])"),
       set_with(R"({"type":"key","keys":[{"code":"KeyE","mods":[]}]})")},
      {"action index", set_with(R"({"type":"builtin","action":2})"), set_with(undo)},
      {"modifier index and chord array", set_with(R"({"type":"key","keys":[["KeyZ",[3,"Shift"]]]})"),
       set_with(R"({"type":"key","keys":[{"code":"KeyZ","mods":["Primary","Shift"]}]})")},
      {"shortcuts array", "[2," + undo + "," + undo + ",[" + krita + "]]", set_with(undo, "[" + krita + "]")},
      {"unknown members",
       R"({"x":1,"version":2,"squeeze":)" + undo + R"(,"doubleTap":)" + undo +
           R"(,"scenarios":[{"id":"krita","name":"Krita","kind":"app","enabled":true,)"
           R"("macBundle":[],"winExe":["krita.exe"],"note":"x","doubleTap":)"
           R"({"type":"key","keys":[{"code":"KeyE","mods":[],"extra":true}]}}]})",
       set_with(undo, R"([{"id":"krita","name":"Krita","kind":"app","enabled":true,"macBundle":[],)"
                      R"("winExe":["krita.exe"],"doubleTap":{"type":"key","keys":[{"code":"KeyE","mods":[]}]}}])")},
      {"nulls are absent",
       set_with(undo, R"([{"id":"m","name":"Miro","kind":{"web":null},"enabled":true,)"
                      R"("macBundle":[],"winExe":[],"keyword":null,"squeeze":null,)"
                      R"("doubleTap":null}])"),
       set_with(undo, R"([{"id":"m","name":"Miro","kind":"web","enabled":true,"macBundle":[],"winExe":[]}])")},
      {"scenario array", set_with(undo, R"([["m","Miro","web",false,[],[],"Miro",null,)" + undo + "]]"),
       set_with(undo, R"([{"id":"m","name":"Miro","kind":"web","enabled":false,"macBundle":[],"winExe":[],)"
                      R"("keyword":"Miro","doubleTap":)" +
                          undo + "}]")},
  };
  for (const auto& c : cases) {
    const std::string sent = round_trip(c.sent);
    EXPECT_EQ(sent.rfind("error", 0), std::string::npos) << c.name << ": " << sent;
    EXPECT_EQ(sent, round_trip(c.same_as)) << c.name;
    // What the program writes is itself a form the page may send.
    EXPECT_EQ(round_trip(sent), sent) << c.name;
  }
  EXPECT_EQ(round_trip(set_with(undo, R"([{"id":"m","name":"Miro","kind":"web","enabled":true,"macBundle":[],)"
                                      R"("winExe":[],"keyword":null}])")),
            set_with(written_undo, R"([{"id":"m","name":"Miro","kind":"web","enabled":true,"macBundle":[],)"
                                   R"("winExe":[]}])"));
}

TEST(PencilShortcutBridge, PageFormsTheReaderRefuses) {
  const std::string chord = R"({"code":"KeyE","mods":[]})";
  struct Case {
    std::string name;
    std::string sent;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"extra member beside action", set_with(R"({"type":"builtin","action":"undo","keys":[]})"),
       "unknown field `keys`, expected `action`"},
      {"extra member beside keys", set_with(R"({"type":"key","keys":[)" + chord + R"(],"action":"undo"})"),
       "unknown field `action`, expected `keys`"},
      {"key with two chords", set_with(R"({"type":"key","keys":[)" + chord + "," + chord + "]}"),
       "invalid length 2, expected an array of length 1"},
      {"alternate with one chord", set_with(R"({"type":"alternate","keys":[)" + chord + "]}"),
       "invalid length 1, expected an array of length 2"},
      {"alternate with three chords",
       set_with(R"({"type":"alternate","keys":[)" + chord + "," + chord + "," + chord + "]}"),
       "invalid length 3, expected an array of length 2"},
      {"null chord", set_with(R"({"type":"key","keys":[null]})"), "invalid type: null, expected struct Chord"},
      {"missing type", set_with(R"({"action":"undo"})"), "missing field `type`"},
      {"action in another case", set_with(R"({"type":"builtin","action":"Undo"})"),
       "unknown variant `Undo`, expected one of `rightClick`, `middleClick`, `undo`, `redo`, `toggleEraser`, `pan`, "
       "`brushLarger`, `brushSmaller`, `zoomIn`, `zoomOut`, `disabled`"},
      {"action index out of range", set_with(R"({"type":"builtin","action":11})"),
       "invalid value: integer `11`, expected variant index 0 <= i < 11"},
      {"null default binding", set_with("null"), "invalid type: null, expected internally tagged enum Binding"},
      {"kind in another case",
       set_with(undo, R"([{"id":"a","name":"A","kind":"App","enabled":true,"macBundle":[],"winExe":["a.exe"]}])"),
       "unknown variant `App`, expected `app` or `web`"},
      {"kind as a number",
       set_with(undo, R"([{"id":"a","name":"A","kind":0,"enabled":true,"macBundle":[],"winExe":["a.exe"]}])"),
       "invalid type: integer `0`, expected string or map"},
      {"kind object with two members",
       set_with(undo, R"([{"id":"a","name":"A","kind":{"app":null,"web":null},"enabled":true,"macBundle":[],)"
                      R"("winExe":["a.exe"]}])"),
       "invalid value: map, expected map with a single key"},
      {"non-string executable",
       set_with(undo, R"([{"id":"a","name":"A","kind":"app","enabled":true,"macBundle":[],"winExe":[1]}])"),
       "invalid type: integer `1`, expected a string"},
      {"scenario without winExe",
       set_with(undo, R"([{"id":"a","name":"A","kind":"app","enabled":true,"macBundle":[]}])"),
       "missing field `winExe`"},
      {"shortcuts array of five", "[2," + undo + "," + undo + ",[],0]",
       "invalid length 5, expected fewer elements in array"},
      {"version negative", R"({"version":-2})", "invalid value: integer `-2`, expected u8"},
      {"version fractional", R"({"version":2.5})", "invalid type: floating point `2.5`, expected u8"},
      {"not an object", "\"shortcuts\"", "invalid type: string \"shortcuts\", expected struct Shortcuts"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(round_trip(c.sent), "error: " + c.message) << c.name;
}

TEST(PencilShortcutBridge, ScenarioKindReader) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"("app")", "app"},
      {R"("web")", "web"},
      {R"({"web":null})", "web"},
      {R"("App")", "unknown variant `App`, expected `app` or `web` at line 1 column 5"},
      {R"({"web":1})", "invalid type: integer `1`, expected unit at line 1 column 8"},
  };
  for (const auto& [text, expected] : cases) {
    auto kind = parse_json(text, read_scenario_kind);
    EXPECT_EQ(kind ? std::string(scenario_kind_names[static_cast<std::size_t>(*kind)]) : kind.error().message, expected)
        << text;
  }
}

TEST(PencilShortcutBridge, CatalogChordAndApplicationForms) {
  Scenario paint{"paint",
                 "Paint",
                 ScenarioKind::app,
                 true,
                 {},
                 {"mspaint.exe"},
                 std::nullopt,
                 std::nullopt,
                 Binding{AlternateBinding{{Chord{"KeyB", {}}, Chord{"KeyE", {ChordModifier::Control}}}}}};
  Scenario board{"board",     "Board", ScenarioKind::web, false,
                 {},          {},      "Board",           Binding{BuiltinBinding{PencilAction::Undo}},
                 std::nullopt};
  const Catalog catalog{{paint}, {board}};
  EXPECT_EQ(serialize_catalog(catalog).dump(),
            R"({"defaults":[{"id":"paint","name":"Paint","kind":"app","enabled":true,"macBundle":[],)"
            R"("winExe":["mspaint.exe"],"doubleTap":{"type":"alternate","keys":[{"code":"KeyB","mods":[]},)"
            R"({"code":"KeyE","mods":["Control"]}]}}],"templates":[{"id":"board","name":"Board","kind":"web",)"
            R"("enabled":false,"macBundle":[],"winExe":[],"keyword":"Board","squeeze":{"type":"builtin",)"
            R"("action":"undo"}}]})");
  EXPECT_EQ(serialize_chord(Chord{"NumpadAdd", {ChordModifier::Primary, ChordModifier::Meta}}).dump(),
            R"({"code":"NumpadAdd","mods":["Primary","Meta"]})");
  EXPECT_EQ(serialize_app_info(AppInfo{"Krita", "krita.exe"}).dump(),
            R"({"name":"Krita","winExe":["krita.exe"],"macBundle":[]})");
}

TEST(PencilShortcutBridge, TheWindowsCatalogReadsBackUnchanged) {
  const Catalog& catalog = windows_catalog();
  ASSERT_EQ(catalog.defaults.size(), 11u);
  EXPECT_EQ(catalog.defaults[5].id, "medibang-firealpaca");
  ASSERT_EQ(catalog.templates.size(), 2u);
  const std::string written = serialize_catalog(catalog).dump();
  auto back = parse_catalog(written);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, catalog);
}

} // namespace
} // namespace tessaline::records
