#include "app/records/pencil_shortcut_rules.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/case_name.hpp"

namespace tessaline::records {
namespace {

struct LabelCase {
  std::string description;
  std::string text;
  bool valid;
};

std::string repeated(const std::string& piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i)
    text += piece;
  return text;
}

class LabelRule : public ::testing::TestWithParam<LabelCase> {};

TEST_P(LabelRule, Decides) { EXPECT_EQ(is_valid_label(GetParam().text), GetParam().valid) << GetParam().text; }

INSTANTIATE_TEST_SUITE_P(Labels, LabelRule,
                         ::testing::Values(LabelCase{"plain name", "krita.exe", true},
                                           LabelCase{"space inside", "Clip Studio", true},
                                           LabelCase{"empty", "", false}, LabelCase{"leading space", " Krita", false},
                                           LabelCase{"trailing space", "Krita ", false},
                                           LabelCase{"trailing no-break space", "Krita\u00A0", false},
                                           LabelCase{"leading ideographic space", "\u3000Krita", false},
                                           LabelCase{"tab inside", "Kri\tta", false},
                                           LabelCase{"next line inside", "Kri\u0085ta", false},
                                           LabelCase{"delete inside", "Kri\x7Fta", false},
                                           LabelCase{"256 ascii characters", repeated("a", 256), true},
                                           LabelCase{"257 ascii characters", repeated("a", 257), false},
                                           LabelCase{"256 three-byte characters", repeated("\u732B", 256), true},
                                           LabelCase{"257 three-byte characters", repeated("\u732B", 257), false},
                                           LabelCase{"256 four-byte characters", repeated("\U0001F58C", 256), true},
                                           LabelCase{"not utf-8", "Kri\xFFta", false}),
                         [](const auto& info) { return testing::case_name(info.param.description); });

Chord chord(std::string code, std::vector<ChordModifier> mods = {}) { return Chord{std::move(code), std::move(mods)}; }

struct ChordCase {
  std::string description;
  Chord chord;
  bool valid;
};

class ChordRule : public ::testing::TestWithParam<ChordCase> {};

TEST_P(ChordRule, Decides) { EXPECT_EQ(is_valid_chord(GetParam().chord), GetParam().valid); }

using enum ChordModifier;
INSTANTIATE_TEST_SUITE_P(Chords, ChordRule,
                         ::testing::Values(ChordCase{"letter without modifiers", chord("KeyE"), true},
                                           ChordCase{"primary with control", chord("KeyY", {Primary, Control}), true},
                                           ChordCase{"primary with meta", chord("KeyY", {Primary, Meta}), false},
                                           ChordCase{"shift twice", chord("KeyY", {Shift, Shift}), false},
                                           ChordCase{"all but meta", chord("F24", {Control, Alt, Shift, Primary}),
                                                     true},
                                           ChordCase{"named key", chord("Backspace", {Shift}), true},
                                           ChordCase{"lower-case name", chord("keye"), false},
                                           ChordCase{"function key above 24", chord("F25"), false},
                                           ChordCase{"zero-padded function key", chord("F05"), false},
                                           ChordCase{"empty code", chord(""), false}),
                         [](const auto& info) { return testing::case_name(info.param.description); });

Binding builtin(PencilAction action) { return Binding{BuiltinBinding{action}}; }

TEST(BindingRule, EraserToggleIsNeverValidOtherActionsAndGoodChordsAre) {
  EXPECT_FALSE(is_valid_binding(builtin(PencilAction::ToggleEraser)));
  EXPECT_TRUE(is_valid_binding(builtin(PencilAction::Undo)));
  EXPECT_TRUE(is_valid_binding(builtin(PencilAction::Disabled)));
  EXPECT_TRUE(is_valid_binding(Binding{KeyBinding{{chord("KeyE")}}}));
  EXPECT_FALSE(is_valid_binding(Binding{KeyBinding{{chord("F05")}}}));
  EXPECT_TRUE(is_valid_binding(Binding{AlternateBinding{{chord("KeyE"), chord("KeyP")}}}));
  EXPECT_FALSE(is_valid_binding(Binding{AlternateBinding{{chord("KeyE"), chord("KeyP", {Meta, Primary})}}}));
}

Scenario app_scenario() {
  Scenario scenario;
  scenario.id = "krita";
  scenario.name = "Krita";
  scenario.kind = ScenarioKind::app;
  scenario.enabled = true;
  scenario.win_exe = {"krita.exe"};
  return scenario;
}

Scenario web_scenario() {
  Scenario scenario;
  scenario.id = "miro";
  scenario.name = "Miro";
  scenario.kind = ScenarioKind::web;
  scenario.enabled = true;
  scenario.keyword = "Miro";
  return scenario;
}

struct ScenarioCase {
  std::string description;
  Scenario scenario;
  bool valid;
};

template <typename Change> Scenario changed(Scenario scenario, Change change) {
  change(scenario);
  return scenario;
}

class ScenarioRule : public ::testing::TestWithParam<ScenarioCase> {};

TEST_P(ScenarioRule, Decides) { EXPECT_EQ(is_valid_scenario(GetParam().scenario), GetParam().valid); }

INSTANTIATE_TEST_SUITE_P(
    Scenarios, ScenarioRule,
    ::testing::Values(
        ScenarioCase{"application", app_scenario(), true}, ScenarioCase{"web page", web_scenario(), true},
        ScenarioCase{"web page with an executable",
                     changed(web_scenario(), [](Scenario& s) { s.win_exe = {"chrome.exe"}; }), false},
        ScenarioCase{"web page with a bundle", changed(web_scenario(), [](Scenario& s) { s.mac_bundle = {"a.b"}; }),
                     false},
        ScenarioCase{"web page without keyword", changed(web_scenario(), [](Scenario& s) { s.keyword.reset(); }),
                     false},
        ScenarioCase{"web page with a bad keyword", changed(web_scenario(), [](Scenario& s) { s.keyword = " "; }),
                     false},
        ScenarioCase{"application with a keyword", changed(app_scenario(), [](Scenario& s) { s.keyword = "Krita"; }),
                     false},
        ScenarioCase{"application with only bundles",
                     changed(app_scenario(),
                             [](Scenario& s) {
                               s.win_exe.clear();
                               s.mac_bundle = {"org.krita"};
                             }),
                     true},
        ScenarioCase{"application naming nothing", changed(app_scenario(), [](Scenario& s) { s.win_exe.clear(); }),
                     false},
        ScenarioCase{"application with a bad executable",
                     changed(app_scenario(), [](Scenario& s) { s.win_exe.push_back("krita.exe "); }), false},
        ScenarioCase{"bad id", changed(app_scenario(), [](Scenario& s) { s.id = ""; }), false},
        ScenarioCase{"bad name", changed(app_scenario(), [](Scenario& s) { s.name = "\tKrita"; }), false},
        ScenarioCase{"eraser toggle on squeeze",
                     changed(app_scenario(), [](Scenario& s) { s.squeeze = builtin(PencilAction::ToggleEraser); }),
                     false},
        ScenarioCase{"bad chord on double tap",
                     changed(app_scenario(), [](Scenario& s) { s.double_tap = Binding{KeyBinding{{chord("F25")}}}; }),
                     false},
        ScenarioCase{"disabled is still valid", changed(app_scenario(), [](Scenario& s) { s.enabled = false; }), true}),
    [](const auto& info) { return testing::case_name(info.param.description); });

} // namespace
} // namespace tessaline::records
