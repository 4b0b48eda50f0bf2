#include "app/shell/pencil_shortcuts_file.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/records/pencil_catalog.hpp"
#include "app/records/pencil_shortcut_codecs.hpp"
#include "app/records/pencil_shortcut_writer.hpp"
#include "platform/child_process.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::shell {
using namespace records;
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view invalid = "invalid Tessaline Pencil shortcuts";

Binding eraser_chord() { return Binding{KeyBinding{{Chord{"KeyE", {}}}}}; }
Binding alternate(std::string first, std::string second) {
  return Binding{AlternateBinding{{Chord{std::move(first), {}}, Chord{std::move(second), {}}}}};
}
Json toggle_eraser() { return Json{{"type", "builtin"}, {"action", "toggleEraser"}}; }

class ShortcutsFile : public ::testing::Test {
protected:
  testing::PrivateSession session;
  std::filesystem::path path = session.home() / ".tessaline" / "pencil-shortcuts.json";

  // The default set as a JSON document, for tests to edit.
  static Json default_document() { return Json::parse(write_shortcuts_pretty(default_shortcuts("Undo", "Redo"))); }
  void write(const Json& document) { testing::write_bytes(path, document.dump(2)); }
  Result<Shortcuts> load(bool save = false) { return load_shortcuts("RightClick", "ToggleEraser", save); }
  static Json* scenario(Json& document, std::string_view id) {
    for (auto& scenario : document["scenarios"])
      if (scenario["id"] == id)
        return &scenario;
    return nullptr;
  }
};

TEST_F(ShortcutsFile, MissingFileGivesTheDefaultSetAndOnlyTheSettingsWindowWritesIt) {
  auto receiver = load();
  ASSERT_TRUE(receiver) << receiver.error().message;
  EXPECT_EQ(receiver->version, 2);
  EXPECT_EQ(receiver->squeeze, Binding{BuiltinBinding{PencilAction::RightClick}});
  EXPECT_EQ(receiver->double_tap, eraser_chord());
  EXPECT_EQ(receiver->scenarios, windows_catalog().defaults);
  EXPECT_FALSE(std::filesystem::exists(path));

  auto settings = load(true);
  ASSERT_TRUE(settings) << settings.error().message;
  EXPECT_EQ(*settings, *receiver);
  EXPECT_EQ(testing::read_bytes(path), write_shortcuts_pretty(*receiver));
}

TEST_F(ShortcutsFile, UnknownConfigurationActionsKeepTheSettingDefaults) {
  const auto set = default_shortcuts("Sideways", "");
  EXPECT_EQ(set.squeeze, Binding{BuiltinBinding{PencilAction::RightClick}});
  EXPECT_EQ(set.double_tap, eraser_chord());
}

TEST_F(ShortcutsFile, VersionOneIsMigratedAndItsEraserTogglesBecomeKeyE) {
  Json document = default_document();
  document["version"] = 1;
  document["squeeze"] = Json{{"fallback", toggle_eraser()}};
  document["doubleTap"] = Json{{"fallback", Json{{"type", "builtin"}, {"action", "pan"}}}};
  (*scenario(document, "krita"))["squeeze"] = toggle_eraser();
  write(document);
  const auto before = testing::read_bytes(path);

  auto receiver = load();
  ASSERT_TRUE(receiver) << receiver.error().message;
  EXPECT_EQ(receiver->version, 2);
  EXPECT_EQ(receiver->squeeze, eraser_chord());
  EXPECT_EQ(receiver->double_tap, Binding{BuiltinBinding{PencilAction::Pan}});
  EXPECT_EQ(receiver->scenarios[0].squeeze, eraser_chord());
  EXPECT_EQ(receiver->scenarios[0].double_tap, eraser_chord());
  EXPECT_EQ(testing::read_bytes(path), before);

  auto settings = load(true);
  ASSERT_TRUE(settings) << settings.error().message;
  EXPECT_EQ(testing::read_bytes(path), write_shortcuts_pretty(*settings));
}

TEST_F(ShortcutsFile, SetsBreakingARuleFailToLoadAndStayUntouched) {
  struct Case {
    std::string description;
    std::function<void(Json&)> edit;
    std::string message; // how the message starts, or empty for "any JSON reader message"
  };
  const std::vector<Case> cases = {
      {"eraser toggle in a version-2 file", [](Json& d) { d["squeeze"] = toggle_eraser(); }, std::string{invalid}},
      {"version 3", [](Json& d) { d["version"] = 3; }, std::string{invalid}},
      {"version 0", [](Json& d) { d["version"] = 0; }, std::string{invalid}},
      {"krita missing",
       [](Json& d) {
         auto& list = d["scenarios"];
         list.erase(list.begin());
       },
       std::string{invalid}},
      {"duplicate id", [](Json& d) { d["scenarios"].push_back(d["scenarios"][0]); }, std::string{invalid}},
      {"krita turned into a web page",
       [](Json& d) {
         auto& krita = *scenario(d, "krita");
         krita["kind"] = "web";
         krita["winExe"] = Json::array();
         krita["macBundle"] = Json::array();
         krita["keyword"] = "Krita";
       },
       std::string{invalid}},
      {"no version", [](Json& d) { d.erase("version"); }, "missing field `version` at line 1"},
      {"version above 255", [](Json& d) { d["version"] = 256; }, ""},
      {"version as text", [](Json& d) { d["version"] = "2"; }, ""},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.description);
    Json document = default_document();
    test.edit(document);
    testing::write_bytes(path, document.dump());
    const auto before = testing::read_bytes(path);
    auto loaded = load(true);
    ASSERT_FALSE(loaded);
    if (test.message.empty())
      EXPECT_NE(loaded.error().message, invalid);
    else
      EXPECT_TRUE(loaded.error().message.starts_with(test.message)) << loaded.error().message;
    EXPECT_EQ(testing::read_bytes(path), before);
  }
}

TEST_F(ShortcutsFile, ByteOrderMarkAndArrayTopLevelAreRefused) {
  const std::string pretty = write_shortcuts_pretty(default_shortcuts("Undo", "Redo"));
  testing::write_bytes(path, "\xEF\xBB\xBF" + pretty);
  EXPECT_FALSE(load());
  const auto set = default_shortcuts("Undo", "Redo");
  Json array = Json::array(
      {2, Json::parse(pretty)["squeeze"], Json::parse(pretty)["doubleTap"], Json::parse(pretty)["scenarios"]});
  ASSERT_TRUE(parse_shortcuts(array.dump())) << "the records themselves accept the array form";
  testing::write_bytes(path, array.dump());
  auto loaded = load();
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message, "invalid type: sequence, expected struct Shortcuts at line 1 column 0");
}

TEST_F(ShortcutsFile, KritaDisabledMovedOrReboundStillLoads) {
  Json document = default_document();
  auto& list = document["scenarios"];
  Json krita = list[0];
  krita["enabled"] = false;
  krita["doubleTap"] = Json{{"type", "key"}, {"keys", Json::array({Json{{"code", "KeyB"}, {"mods", {"Alt"}}}})}};
  list.erase(list.begin());
  list.push_back(krita);
  write(document);
  auto loaded = load();
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(loaded->scenarios.back().id, "krita");
  EXPECT_FALSE(loaded->scenarios.back().enabled);
}

// A set as older releases wrote it: Goodnotes where this system's MediBang / FireAlpaca now stands.
Json with_goodnotes(Json document, const Json& double_tap) {
  for (auto& scenario : document["scenarios"]) {
    if (scenario["id"] != "medibang-firealpaca")
      continue;
    scenario = Json{{"id", "goodnotes"},
                    {"name", "Goodnotes"},
                    {"kind", "app"},
                    {"enabled", false},
                    {"macBundle", {"com.goodnotesapp.x"}},
                    {"winExe", Json::array()},
                    {"squeeze", Json{{"type", "builtin"}, {"action", "zoomIn"}}}};
    if (!double_tap.is_null())
      scenario["doubleTap"] = double_tap;
  }
  return document;
}

Json alternate_json(std::string first, std::string second) {
  return Json{{"type", "alternate"},
              {"keys", Json::array({Json{{"code", first}, {"mods", Json::array()}},
                                    Json{{"code", second}, {"mods", Json::array()}}})}};
}

TEST_F(ShortcutsFile, GoodnotesSlotBecomesMediBangKeepingTheUsersChoices) {
  struct Case {
    std::string description;
    Json double_tap;
    std::optional<Binding> expected;
  };
  const std::vector<Case> cases = {
      {"still the old default", alternate_json("KeyE", "KeyP"), alternate("KeyE", "KeyB")},
      {"the user's own", alternate_json("KeyD", "KeyP"), alternate("KeyD", "KeyP")},
      {"absent", Json(), std::nullopt},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.description);
    write(with_goodnotes(default_document(), test.double_tap));
    const auto before = testing::read_bytes(path);
    auto receiver = load();
    ASSERT_TRUE(receiver) << receiver.error().message;
    const auto& slot = receiver->scenarios[5];
    EXPECT_EQ(slot.id, "medibang-firealpaca");
    EXPECT_EQ(slot.win_exe, windows_catalog().defaults[5].win_exe);
    EXPECT_FALSE(slot.enabled);
    EXPECT_EQ(slot.squeeze, Binding{BuiltinBinding{PencilAction::ZoomIn}});
    EXPECT_EQ(slot.double_tap, test.expected);
    EXPECT_EQ(testing::read_bytes(path), before);
    auto settings = load(true);
    ASSERT_TRUE(settings);
    EXPECT_EQ(testing::read_bytes(path), write_shortcuts_pretty(*settings));
  }
}

TEST_F(ShortcutsFile, GoodnotesBesideMediBangOrAsAWebPageIsNotReplaced) {
  Json both = default_document();
  both["scenarios"].push_back(with_goodnotes(default_document(), Json())["scenarios"][5]);
  write(both);
  auto loaded = load();
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(loaded->scenarios.back().id, "goodnotes");
  EXPECT_EQ(loaded->scenarios[5].id, "medibang-firealpaca");

  Json web = with_goodnotes(default_document(), Json());
  auto& goodnotes = web["scenarios"][5];
  goodnotes["kind"] = "web";
  goodnotes["macBundle"] = Json::array();
  goodnotes["keyword"] = "Goodnotes";
  write(web);
  auto refused = load();
  ASSERT_FALSE(refused) << "a web Goodnotes stays, so MediBang is missing";
  EXPECT_EQ(refused.error().message, invalid);
}

TEST_F(ShortcutsFile, SavingAnInvalidSetWritesNothing) {
  auto set = default_shortcuts("Undo", "Redo");
  ASSERT_TRUE(save_shortcuts(set));
  const auto before = testing::read_bytes(path);
  auto duplicated = set;
  duplicated.scenarios.push_back(set.scenarios[0]);
  auto broken_label = set;
  broken_label.scenarios[1].name = " Clip";
  for (const auto* bad : {&duplicated, &broken_label}) {
    auto saved = save_shortcuts(*bad);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, invalid);
    EXPECT_EQ(testing::read_bytes(path), before);
  }
}

TEST(ShortcutsFilePlace, NoHomeFolderMeansNoDataDirectory) {
  testing::ScopedEnvironment profile("USERPROFILE", std::nullopt);
  testing::ScopedEnvironment home("HOME", std::nullopt);
  const std::string message = "Tessaline config directory is unavailable";
  EXPECT_EQ(load_shortcuts("RightClick", "ToggleEraser", false).error().message, message);
  EXPECT_EQ(save_shortcuts(default_shortcuts("Undo", "Redo")).error().message, message);
}

TEST(ShortcutsWriter, MatchesPythonsIndentedDump) {
  auto set = default_shortcuts("Undo", "ToggleEraser");
  set.scenarios[0].name = "Krita \u732B \"quoted\" back\\slash \U0001F58C";
  set.scenarios[0].keyword.reset();
  set.scenarios[0].mac_bundle.clear();
  const auto text = write_shortcuts_pretty(set);
  EXPECT_EQ(text.back(), '}');
  EXPECT_NE(text.find("\"macBundle\": []"), std::string::npos);
  platform::ChildProcessOptions options;
  options.argv = {"python3", "-c",
                  "import json,sys; t=sys.stdin.buffer.read().decode('utf-8'); "
                  "print(json.dumps(json.loads(t), indent=2, ensure_ascii=False) == t)"};
  options.pipe_stdin = true;
  options.pipe_stdout = true;
  auto python = platform::ChildProcess::start(std::move(options));
  ASSERT_TRUE(python) << python.error().message;
  ASSERT_TRUE(python->write_stdin(text));
  python->close_stdin();
  EXPECT_EQ(python->read_stdout_to_end(std::chrono::seconds(20)).value(), "True\n");
  EXPECT_EQ(python->wait(std::chrono::seconds(20)).value(), 0);
  EXPECT_EQ(parse_shortcuts(text).value(), set);
}

} // namespace
} // namespace tessaline::shell
