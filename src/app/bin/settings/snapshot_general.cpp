/*
 * Builds the snapshot members that do not depend on the connection: product facts, the pencil
 * catalog, tablet geometry and host capabilities. It also merges the system's language lists.
 * snapshot_general takes the languages and capabilities as arguments instead of asking for them,
 * so those must be gathered beforehand.
 */
#include <cmath>

#include "app/bin/settings/state_snapshot.hpp"
#include "app/records/pencil_catalog.hpp"
#include "app/records/pencil_shortcut_writer.hpp"
#include "app/settings/external_links.hpp"
#include "app/update/update_check.hpp"
#include "app/version/product_version.hpp"
#include "platform/preferred_languages.hpp"

namespace tessaline::settings_app {
namespace {

using nlohmann::json;

constexpr std::string_view copyright_notice = "© 2026 Brantmoor. All rights reserved.";

// The catalog the shortcut store checks every save against, so the page offers exactly the defaults the store keeps.
const json& pencil_catalog() {
  // Parsed on the first call and kept for the life of the process, so the returned reference stays
  // valid. The trip through text yields a plain json with sorted keys.
  static const json catalog = json::parse(records::serialize_catalog(records::windows_catalog()).dump());
  return catalog;
}

// Only A to Z are folded, so "en-US" equals "en-us", while bytes outside ASCII must match exactly.
bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i]))
      return false;
  }
  return true;
}

} // namespace

// Turns NaN and both infinities into null, since JSON has no number for them.
json finite_or_null(double value) { return std::isfinite(value) ? json(value) : json(nullptr); }

// The version member is a fixed number, separate from appVersion. The build is the product version
// with ".0" appended, so 1.2.3 would give 1.2.3.0.
json snapshot_general(const std::vector<std::string>& preferred_languages, const json& system_settings,
                      const TabletGeometry& geometry) {
  const std::string version(version::product_version());
  return json{
      {"version", 1},
      {"pencilCatalog", pencil_catalog()},
      {"preferredLanguages", preferred_languages},
      {"appVersion", version},
      {"build", version + ".0"},
      {"copyright", copyright_notice},
      {"website", settings::product_website_link()},
      {"capabilities", system_settings},
      {"tabletModel", geometry.model},
      {"aspect", finite_or_null(geometry.aspect)},
      {"bezel", finite_or_null(geometry.bezel)},
      {"radius", finite_or_null(geometry.radius)},
      {"accessibility", true},
      {"monitoring", true},
      {"restart", false},
      {"requestedMonitoring", false},
      {"activationAccess", true},
  };
}

// Only the two update members follow the argument, and they change together; the rest is constant.
// The zoomOut text holds the minus sign U+2212, so it does not compare equal to one written with a
// hyphen.
json snapshot_system_settings(bool in_app_updates) {
  return json{
      {"accessibility", false},
      {"inputMonitoring", false},
      {"bluetoothSettings", true},
      {"launchAtLogin", true},
      {"wifi", true},
      {"mobileHotspot5GHz", true},
      {"updates", in_app_updates},
      {"automaticUpdates", in_app_updates},
      {"activation", false},
      {"deviceControl", false},
      {"commandKey", false},
      {"gestures", json::array({"rightClick", "middleClick", "undo", "redo", "pan", "brushLarger", "brushSmaller",
                                "zoomIn", "zoomOut", "disabled"})},
      {"drawKeys", json::array({"leftShift", "rightShift", "leftControl", "rightControl", "leftAlt", "rightAlt"})},
      {"shortcuts", json{{"undo", "Ctrl+Z"},
                         {"redo", "Ctrl+Shift+Z"},
                         {"brushLarger", "]"},
                         {"brushSmaller", "["},
                         {"zoomIn", "Ctrl+="},
                         {"zoomOut", "Ctrl+\u2212"}}},
  };
}

// Only names from the second list are filtered; the first is taken over as it stands. With en-US
// first and en-us, de-DE, DE-de second, the result is en-US, de-DE.
std::vector<std::string> merge_preferred_languages(const Result<std::vector<std::string>>& runtime_languages,
                                                   const Result<std::vector<std::string>>& interface_languages) {
  std::vector<std::string> merged;
  if (runtime_languages)
    merged = *runtime_languages;
  if (!interface_languages)
    return merged;
  for (const auto& name : *interface_languages) {
    // An empty name counts as known and is thereby skipped.
    bool known = name.empty();
    // Compares with the growing result, so repeats within the second list are dropped too.
    for (const auto& listed : merged)
      known = known || same_ignoring_ascii_case(listed, name);
    if (!known)
      merged.push_back(name);
  }
  return merged;
}

// The runtime list goes first, so its order and spelling win over the interface list.
std::vector<std::string> preferred_ui_languages() {
  return merge_preferred_languages(platform::runtime_user_languages(), platform::preferred_interface_languages());
}

} // namespace tessaline::settings_app
