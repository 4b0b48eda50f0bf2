// Prints the state snapshot the settings program sends for each case folder named on the command line, one JSON
// line {"name": folder name, "snapshot": ...} each. A folder holds `state.json` (the displays, the preferred
// languages, whether the window is maximised, whether it starts at sign-in and whether the shortcut file was
// unreadable), and `config.toml` and `status.json` when the case has them. The backend starts from them as it does from
// the user's files, and the snapshot is built as the UI loop sends it.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "app/bin/settings/backend_status.hpp"
#include "app/bin/settings/state_snapshot.hpp"
#include "app/config/config_text.hpp"
#include "app/settings/status_reader.hpp"
#include "app/shell/pencil_shortcuts_file.hpp"

namespace tessaline::settings_app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::optional<std::string> read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

Result<injector::DisplayEntry> display_of(const json& described) {
  try {
    injector::DisplayEntry entry;
    entry.key = described.at("key").get<std::string>();
    entry.name = described.at("name").get<std::string>();
    entry.x = described.at("x").get<std::int32_t>();
    entry.y = described.at("y").get<std::int32_t>();
    entry.width = described.at("width").get<std::int32_t>();
    entry.height = described.at("height").get<std::int32_t>();
    entry.dpi_x = described.value("dpiX", 96u);
    entry.dpi_y = described.value("dpiY", 96u);
    entry.primary = described.value("primary", false);
    return entry;
  } catch (const json::exception& error) {
    return fail("display {}: {}", described.dump(), error.what());
  }
}

Result<json> snapshot_of(const fs::path& folder) {
  const auto state_text = read_text(folder / "state.json");
  if (!state_text)
    return fail("{}: no state.json", folder.string());
  const json described = json::parse(*state_text, nullptr, false);
  if (!described.is_object())
    return fail("{}: state.json is no JSON object", folder.string());

  std::optional<config::Config> config;
  if (const auto text = read_text(folder / "config.toml")) {
    auto read = config::read_config_text(*text);
    if (!read)
      return fail("{}: config.toml: {}", folder.string(), read.error().message);
    config = std::move(*read);
  }
  std::optional<settings::SettingsStatusSnapshot> status;
  if (const auto text = read_text(folder / "status.json")) {
    auto read = settings::parse_status_snapshot(*text);
    if (!read)
      return fail("{}: status.json: {}", folder.string(), read.error().message);
    status = std::move(*read);
  }
  std::vector<injector::DisplayEntry> displays;
  for (const auto& display : described.value("displays", json::array()))
    displays.push_back(TRY(display_of(display)));
  const auto languages = described.value("languages", std::vector<std::string>{});

  BackendServices services;
  services.load_config = [config] { return config.value_or(config::Config{}); };
  services.read_config_locked = [config]() -> Result<std::optional<config::Config>> { return config; };
  // A case may say the shortcut file could not be read at the start, as when it is not a readable record.
  const bool shortcuts_unreadable = described.value("shortcutsUnreadable", false);
  services.load_shortcuts = [shortcuts_unreadable](std::string_view squeeze,
                                                   std::string_view double_tap) -> Result<records::Shortcuts> {
    if (shortcuts_unreadable)
      return fail("invalid Tessaline Pencil shortcuts");
    return shell::default_shortcuts(squeeze, double_tap);
  };
  services.default_shortcuts = shell::default_shortcuts;
  services.list_displays = [displays] { return displays; };
  services.read_fresh_status = [status] { return status; };
  services.preferred_languages = [languages] { return languages; };
  services.in_app_updates_available = [] { return true; };
  const bool launch_at_sign_in = described.value("launchAtSignIn", false);
  services.launch_at_sign_in_enabled = [launch_at_sign_in] { return Result<bool>(launch_at_sign_in); };
  services.warn = [](std::string_view message) { std::fprintf(stderr, "%.*s\n", int(message.size()), message.data()); };

  const BackendState state = init_backend(services);
  json snapshot = build_state_snapshot(state, process_snapshot_context());
  // The UI loop adds the window's state to every snapshot it sends.
  snapshot["windowMaximized"] = described.value("windowMaximized", false);
  return snapshot;
}

int run(int argc, char** argv) {
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    const fs::path folder(argv[i]);
    auto snapshot = snapshot_of(folder);
    if (!snapshot) {
      std::fprintf(stderr, "page-snapshots: %s\n", snapshot.error().message.c_str());
      status = 1;
      continue;
    }
    std::cout << json{{"name", folder.filename().string()}, {"snapshot", *snapshot}}.dump() << '\n';
  }
  return status;
}

} // namespace
} // namespace tessaline::settings_app

int main(int argc, char** argv) { return tessaline::settings_app::run(argc, argv); }
