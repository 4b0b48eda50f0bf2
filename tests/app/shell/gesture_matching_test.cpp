#include "app/shell/gesture_matching.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/shell/pencil_shortcuts_file.hpp"

namespace tessaline::shell {
using namespace records;
namespace {

// "KeyE", "Primary+KeyY", or "action 4".
std::string answer(const GestureAction& action) {
  if (const auto* run = std::get_if<RunAction>(&action))
    return "action " + std::to_string(static_cast<int>(run->action));
  const auto& chord = *std::get<SendChord>(action).chord;
  std::string text;
  for (auto mod : chord.mods)
    text += std::string(chord_modifier_names[static_cast<std::size_t>(mod)]) + "+";
  return text + chord.code;
}

TitleReader title(std::string text) {
  return [text = std::move(text)] { return std::optional<std::string>(text); };
}
const TitleReader no_title = [] { return std::optional<std::string>(); };

class GestureMatching : public ::testing::Test {
protected:
  Shortcuts set = default_shortcuts("Undo", "Redo"); // the catalog defaults, squeeze undo, double tap redo
  ScenarioMatchState state;
  std::string tap(std::string_view exe, const TitleReader& reader = no_title) {
    return answer(resolve_gesture_binding(state, Gesture::double_tap, set, exe, reader));
  }
  std::string squeeze(std::string_view exe, const TitleReader& reader = no_title) {
    return answer(resolve_gesture_binding(state, Gesture::squeeze, set, exe, reader));
  }
  Scenario& scenario(std::string_view id) { return *std::ranges::find(set.scenarios, id, &Scenario::id); }
};

const std::string undo = "action 2";
const std::string redo = "action 3";

TEST_F(GestureMatching, KritaDoubleTapSendsKeyEAndItsSqueezeFallsBackToTheGlobalBinding) {
  EXPECT_EQ(tap("Krita.exe"), "KeyE");
  EXPECT_EQ(squeeze("Krita.exe"), undo);
  EXPECT_EQ(state.last_exe, "krita.exe");
  EXPECT_EQ(state.last_scenario, "krita");
}

TEST_F(GestureMatching, ExecutablesCompareWithoutAsciiCaseOnly) {
  for (const auto* exe : {"CLIPStudioPaint.exe", "clipstudiopaint.exe", "CLIPSTUDIOPAINT.EXE"}) {
    state = {};
    EXPECT_EQ(tap(exe), "KeyE") << exe;
  }
  scenario("krita").win_exe = {"\u00C4pp.exe"};
  EXPECT_EQ(tap("\u00E4pp.exe"), redo) << "beyond ASCII the executable must match exactly";
  EXPECT_EQ(tap("\u00C4PP.EXE"), "KeyE");
}

TEST_F(GestureMatching, AlternateBindingsTurnPerGestureAndRestartOnAnotherApplication) {
  scenario("csp").squeeze = Binding{AlternateBinding{{Chord{"KeyA", {}}, Chord{"KeyB", {}}}}};
  EXPECT_EQ(tap("CLIPStudioPaint.exe"), "KeyE");
  EXPECT_EQ(squeeze("CLIPStudioPaint.exe"), "KeyA");
  EXPECT_EQ(tap("CLIPStudioPaint.exe"), "KeyP");
  EXPECT_EQ(tap("CLIPStudioPaint.exe"), "KeyE");
  EXPECT_EQ(squeeze("CLIPStudioPaint.exe"), "KeyB");
  EXPECT_EQ(tap("CLIPStudioPaint.exe"), "KeyP");
  EXPECT_EQ(tap("krita.exe"), "KeyE");
  EXPECT_EQ(tap("CLIPStudioPaint.exe"), "KeyE") << "coming back starts with the first chord";
}

TEST_F(GestureMatching, BrowserTitlesPickWebScenarios) {
  EXPECT_EQ(tap("CHROME.EXE", title("Board - FIGMA")), "Shift+KeyP");
  EXPECT_EQ(state.last_scenario, "figma-web");
  EXPECT_EQ(tap("CHROME.EXE", title("Board - FIGMA")), "KeyV");
  EXPECT_EQ(tap("CHROME.EXE", title("My Miro board")), "KeyE") << "another page starts over";
  EXPECT_EQ(tap("firefox.exe", title("FigJam and Figma")), "Shift+Backspace") << "the earlier scenario wins";
  EXPECT_EQ(tap("notepad.exe", title("Figma")), redo) << "titles count only in browsers";
  EXPECT_EQ(tap("msedge.exe", title("")), redo);
  EXPECT_EQ(tap("msedge.exe", no_title), redo);
  scenario("figma-web").enabled = false;
  EXPECT_EQ(tap("chrome.exe", title("Board - Figma")), redo) << "a disabled scenario never matches";
}

TEST_F(GestureMatching, AllNineBrowsersReadTheTitle) {
  for (const auto* browser : {"arc.exe", "brave.exe", "opera.exe", "opera_gx.exe", "msedge.exe", "chrome.exe",
                              "chromium.exe", "firefox.exe", "Vivaldi.EXE"}) {
    EXPECT_EQ(tap(browser, title("tldraw")), "KeyE") << browser;
    state = {};
  }
  EXPECT_EQ(tap("safari.exe", title("tldraw")), redo);
}

TEST_F(GestureMatching, TitlesAndKeywordsLowerCaseByFullUnicodeRules) {
  scenario("miro").keyword = "\u00DCBERSICHT";
  EXPECT_EQ(tap("chrome.exe", title("Die \u00FCbersicht")), "KeyE");
  state = {};
  scenario("miro").keyword = "\u039F\u0394\u039F\u03A3"; // ΟΔΟΣ: its final sigma lower-cases to ς
  EXPECT_EQ(tap("chrome.exe", title("\u03BF\u03B4\u03BF\u03C2 map")), "KeyE");
  state = {};
  EXPECT_EQ(tap("chrome.exe", title("\u03BF\u03B4\u03BF\u03C3\u03B1")), redo);
}

TEST_F(GestureMatching, BrowserWithoutAMatchingPageFallsToItsApplicationScenario) {
  scenario("krita").win_exe.push_back("chrome.exe");
  EXPECT_EQ(tap("chrome.exe", title("News")), "KeyE");
  EXPECT_EQ(state.last_scenario, "krita");
}

TEST_F(GestureMatching, UnknownExecutableAnswersTheGlobalBindings) {
  EXPECT_EQ(tap(""), redo);
  EXPECT_EQ(squeeze(""), undo);
  EXPECT_EQ(state.last_scenario, std::nullopt);
}

} // namespace
} // namespace tessaline::shell
