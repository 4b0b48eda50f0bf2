#include "app/records/pencil_catalog.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/records/pencil_shortcut_rules.hpp"

namespace tessaline::records {
namespace {

std::vector<std::string> ids(const std::vector<Scenario>& scenarios) {
  std::vector<std::string> out;
  for (const auto& scenario : scenarios)
    out.push_back(scenario.id);
  return out;
}

Binding alternate(std::string first, std::string second) {
  return Binding{AlternateBinding{{Chord{std::move(first), {}}, Chord{std::move(second), {}}}}};
}

TEST(PencilCatalog, BaseCatalogHoldsTheBundledScenariosInOrder) {
  const auto& catalog = base_catalog();
  EXPECT_EQ(ids(catalog.defaults),
            (std::vector<std::string>{"krita", "csp", "affinity", "blender", "goodnotes", "onenote", "excalidraw",
                                      "figjam", "figma-web", "miro", "tldraw"}));
  EXPECT_EQ(ids(catalog.templates), (std::vector<std::string>{"figma", "freeform"}));
  const auto& onenote = catalog.defaults[5];
  EXPECT_EQ(onenote.win_exe, std::vector<std::string>{"ONENOTE.EXE"});
  EXPECT_EQ(onenote.squeeze, Binding{BuiltinBinding{PencilAction::Undo}});
  EXPECT_EQ(onenote.double_tap, (Binding{KeyBinding{{Chord{"KeyY", {ChordModifier::Primary}}}}}));
  const auto& figjam = catalog.defaults[7];
  EXPECT_EQ(figjam.keyword, "FigJam");
  EXPECT_EQ(figjam.double_tap,
            (Binding{AlternateBinding{{Chord{"Backspace", {ChordModifier::Shift}}, Chord{"KeyM", {}}}}}));
  EXPECT_FALSE(figjam.squeeze);
  for (const auto& scenario : catalog.defaults)
    EXPECT_TRUE(scenario.enabled) << scenario.id;
}

TEST(PencilCatalog, WindowsCatalogPutsMediBangSixthAndLeavesTheBaseAlone) {
  const auto& windows = windows_catalog();
  EXPECT_EQ(ids(windows.defaults),
            (std::vector<std::string>{"krita", "csp", "affinity", "blender", "onenote", "medibang-firealpaca",
                                      "excalidraw", "figjam", "figma-web", "miro", "tldraw"}));
  const auto& medibang = windows.defaults[5];
  EXPECT_EQ(medibang.name, "MediBang / FireAlpaca");
  EXPECT_EQ(medibang.win_exe, (std::vector<std::string>{"MediBangPaintPro.exe", "FireAlpaca.exe", "FireAlpaca64.exe"}));
  EXPECT_TRUE(medibang.mac_bundle.empty());
  EXPECT_EQ(medibang.double_tap, alternate("KeyE", "KeyB"));
  EXPECT_TRUE(medibang.enabled);
  EXPECT_EQ(windows.templates, base_catalog().templates);
  EXPECT_EQ(base_catalog().defaults[4].id, "goodnotes");
  EXPECT_EQ(&windows_catalog(), &windows);
}

TEST(PencilCatalog, EveryBundledScenarioIsValid) {
  for (const auto* catalog : {&base_catalog(), &windows_catalog()}) {
    for (const auto& list : {catalog->defaults, catalog->templates})
      for (const auto& scenario : list)
        EXPECT_TRUE(is_valid_scenario(scenario)) << scenario.id;
  }
}

} // namespace
} // namespace tessaline::records
