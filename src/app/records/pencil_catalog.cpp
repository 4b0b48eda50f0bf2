#include "app/records/pencil_catalog.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/records/pencil_shortcut_codecs.hpp"

namespace tessaline::records {
namespace {

constexpr std::string_view document = R"json({
  "defaults": [
    {"id": "krita", "name": "Krita", "kind": "app", "enabled": true,
     "macBundle": ["org.krita", "org.kde.krita"], "winExe": ["krita.exe"],
     "doubleTap": {"type": "key", "keys": [{"code": "KeyE", "mods": []}]}},
    {"id": "csp", "name": "Clip Studio Paint", "kind": "app", "enabled": true,
     "macBundle": ["jp.co.celsys.CLIPSTUDIOPAINT", "jp.co.celsys.CLIPSTUDIOPAINT.ex", "jp.co.celsys.CLIPSTUDIOPAINT.pro"],
     "winExe": ["CLIPStudioPaint.exe"],
     "doubleTap": {"type": "alternate", "keys": [{"code": "KeyE", "mods": []}, {"code": "KeyP", "mods": []}]}},
    {"id": "affinity", "name": "Affinity Photo / Designer 2", "kind": "app", "enabled": true,
     "macBundle": ["com.seriflabs.affinityphoto2", "com.seriflabs.affinitydesigner2",
                   "com.seriflabs.affinityphoto2beta", "com.seriflabs.affinitydesigner2beta"],
     "winExe": ["Photo.exe", "Designer.exe"],
     "doubleTap": {"type": "alternate", "keys": [{"code": "KeyE", "mods": []}, {"code": "KeyB", "mods": []}]}},
    {"id": "blender", "name": "Blender", "kind": "app", "enabled": true,
     "macBundle": ["org.blenderfoundation.blender"], "winExe": ["blender.exe"],
     "doubleTap": {"type": "key", "keys": [{"code": "KeyF", "mods": []}]}},
    {"id": "goodnotes", "name": "Goodnotes", "kind": "app", "enabled": true,
     "macBundle": ["com.goodnotesapp.x", "com.goodnotesapp.x.mac"], "winExe": [],
     "doubleTap": {"type": "alternate", "keys": [{"code": "KeyE", "mods": []}, {"code": "KeyP", "mods": []}]}},
    {"id": "onenote", "name": "Microsoft OneNote", "kind": "app", "enabled": true,
     "macBundle": ["com.microsoft.onenote.mac"], "winExe": ["ONENOTE.EXE"],
     "squeeze": {"type": "builtin", "action": "undo"},
     "doubleTap": {"type": "key", "keys": [{"code": "KeyY", "mods": ["Primary"]}]}},
    {"id": "excalidraw", "name": "Excalidraw", "kind": "web", "enabled": true,
     "macBundle": [], "winExe": [], "keyword": "Excalidraw",
     "doubleTap": {"type": "key", "keys": [{"code": "KeyE", "mods": []}]}},
    {"id": "figjam", "name": "FigJam", "kind": "web", "enabled": true,
     "macBundle": [], "winExe": [], "keyword": "FigJam",
     "doubleTap": {"type": "alternate", "keys": [{"code": "Backspace", "mods": ["Shift"]}, {"code": "KeyM", "mods": []}]}},
    {"id": "figma-web", "name": "Figma", "kind": "web", "enabled": true,
     "macBundle": [], "winExe": [], "keyword": "Figma",
     "doubleTap": {"type": "alternate", "keys": [{"code": "KeyP", "mods": ["Shift"]}, {"code": "KeyV", "mods": []}]}},
    {"id": "miro", "name": "Miro", "kind": "web", "enabled": true,
     "macBundle": [], "winExe": [], "keyword": "Miro",
     "doubleTap": {"type": "alternate", "keys": [{"code": "KeyE", "mods": []}, {"code": "KeyP", "mods": []}]}},
    {"id": "tldraw", "name": "tldraw", "kind": "web", "enabled": true,
     "macBundle": [], "winExe": [], "keyword": "tldraw",
     "doubleTap": {"type": "alternate", "keys": [{"code": "KeyE", "mods": []}, {"code": "KeyD", "mods": []}]}}
  ],
  "templates": [
    {"id": "figma", "name": "Figma", "kind": "app", "enabled": true,
     "macBundle": ["com.figma.Desktop"], "winExe": ["Figma.exe"],
     "doubleTap": {"type": "alternate", "keys": [{"code": "KeyP", "mods": ["Shift"]}, {"code": "KeyV", "mods": []}]}},
    {"id": "freeform", "name": "Freeform", "kind": "app", "enabled": true,
     "macBundle": ["com.apple.freeform"], "winExe": [],
     "squeeze": {"type": "builtin", "action": "undo"},
     "doubleTap": {"type": "builtin", "action": "redo"}}
  ]
}
)json";

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

Scenario medibang_firealpaca() {
  Scenario scenario;
  scenario.id = "medibang-firealpaca";
  scenario.name = "MediBang / FireAlpaca";
  scenario.kind = ScenarioKind::app;
  scenario.enabled = true;
  scenario.win_exe = {"MediBangPaintPro.exe", "FireAlpaca.exe", "FireAlpaca64.exe"};
  scenario.double_tap = Binding{AlternateBinding{{Chord{"KeyE", {}}, Chord{"KeyB", {}}}}};
  return scenario;
}

Catalog build_windows_catalog() {
  Catalog catalog = base_catalog();
  auto& defaults = catalog.defaults;
  auto goodnotes = std::ranges::find(defaults, std::string_view{"goodnotes"}, &Scenario::id);
  if (goodnotes == defaults.end())
    broken("bundled Goodnotes slot");
  defaults.erase(goodnotes);
  auto web = std::ranges::find(defaults, ScenarioKind::web, &Scenario::kind);
  if (web == defaults.end())
    broken("bundled web scenarios");
  defaults.insert(web, medibang_firealpaca());
  return catalog;
}

} // namespace

std::string_view bundled_catalog_document() { return document; }

const Catalog& base_catalog() {
  static const Catalog catalog = [] {
    auto parsed = parse_catalog(document);
    if (!parsed)
      broken("bundled Pencil catalog");
    return std::move(*parsed);
  }();
  return catalog;
}

const Catalog& windows_catalog() {
  static const Catalog catalog = build_windows_catalog();
  return catalog;
}

} // namespace tessaline::records
