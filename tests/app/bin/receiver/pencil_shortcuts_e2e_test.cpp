#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/shell/pencil_shortcuts_file.hpp"
#include "platform/child_process.hpp"
#include "tests/support/cabled_ipad.hpp"
#include "tests/support/file_events.hpp"
#include "tests/support/receiver_e2e.hpp"
#include "tests/support/receiver_installation.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline {
namespace {

using namespace std::chrono_literals;

const std::string fixtures = std::string(TESSALINE_FIXTURES_DIR) + "/startup";

using testing::read_file;

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// The keys of the injection log, as "scan 0x12 down" or "vk 0x11 up".
std::vector<std::string> injected_keys(const std::filesystem::path& log) {
  constexpr int key_up = 0x2;
  constexpr int scan_code = 0x8;
  std::vector<std::string> keys;
  std::istringstream lines(read_file(log));
  for (std::string line; std::getline(lines, line);) {
    auto entry = nlohmann::json::parse(line, nullptr, false);
    if (entry.is_discarded() || entry.value("kind", "") != "key")
      continue;
    const int flags = entry["flags"].get<int>();
    const bool scan = (flags & scan_code) != 0;
    keys.push_back(fmt::format("{} {:#x} {}", scan ? "scan" : "vk", entry[scan ? "scan" : "vk"].get<int>(),
                               (flags & key_up) != 0 ? "up" : "down"));
  }
  return keys;
}

// The default set with Krita's squeeze bound to a chord, as the settings window saves it: replaced whole, with a
// time stamp the receiver has not seen.
void bind_krita_squeeze(const std::filesystem::path& path, records::Chord chord) {
  auto shortcuts = shell::default_shortcuts("RightClick", "ToggleEraser");
  for (auto& scenario : shortcuts.scenarios)
    if (scenario.id == "krita")
      scenario.squeeze = records::Binding{records::KeyBinding{{std::move(chord)}}};
  const auto before = std::filesystem::last_write_time(path);
  ASSERT_TRUE(shell::save_shortcuts_at(path, shortcuts));
  if (std::filesystem::last_write_time(path) == before)
    std::filesystem::last_write_time(path, before + 1s);
}

// Krita in front of a running receiver: the cabled iPad's double tap types Krita's E, and once the user has bound
// Krita's squeeze in pencil-shortcuts.json, the next squeeze types that chord without a restart.
TEST(ReceiverPencilShortcuts, KritaInFrontTakesItsBindingsAndAnEditedFileWhileRunning) {
  testing::PrivateSession session;
  const auto inject_log = session.root() / "inject.jsonl";
  const auto data_dir = session.home() / ".tessaline";
  const auto shortcuts_file = data_dir / "pencil-shortcuts.json";
  const auto squeeze_cue = session.root() / "squeeze-now";

  // The settings window has saved the default set before.
  std::filesystem::create_directories(data_dir);
  ASSERT_TRUE(shell::save_shortcuts_at(shortcuts_file, shell::default_shortcuts("RightClick", "ToggleEraser")));
  const auto foreground = session.root() / "foreground.json";
  write_file(foreground, nlohmann::json{{"window", 77},
                                        {"pid", 4000000000U}, // no process of this machine, the receiver least of all
                                        {"class", "Qt5QWindowIcon"},
                                        {"title", "Drawing - Krita"},
                                        {"image_path", "C:\\Program Files\\Krita\\bin\\krita.exe"}}
                             .dump());
  // The iPad draws only once the receiver's active area arrived, as the app does; the squeeze waits for its cue.
  const auto script = session.root() / "gestures.jsonl";
  write_file(script, R"({"op":"await","kind":"ActiveArea","timeoutMs":20000}
{"op":"events","events":[{"type":"PencilDoubleTap","x":0.5,"y":0.5}]}
{"op":"awaitFile","path":")" +
                         squeeze_cue.string() +
                         R"(","timeoutMs":60000}
{"op":"events","events":[{"type":"PencilButton","x":0.5,"y":0.5}]}
)");

  auto cable = testing::start_cabled_ipad(
      {"--usb", "--script", script.string(), "--record", (session.root() / "ipad.jsonl").string()},
      "KRITA-IPAD-SERIAL");
  const std::string& mux_address = cable.mux_address;

  auto receiver = platform::ChildProcess::start(
      {.argv = {testing::install_receiver(session.root() / "install").string(), "--settings-already-open"},
       .environment = {"HOME=" + session.home().string(), "USERPROFILE=" + session.home().string(),
                       "XDG_RUNTIME_DIR=" + session.runtime().string(), "TESSALINE_USBMUXD_ADDRESS=" + mux_address,
                       "TESSALINE_INJECT_LOG=" + inject_log.string(), "TESSALINE_FOREGROUND=" + foreground.string(),
                       "TESSALINE_DISPLAYS=" + fixtures + "/one_display.json", "TESSALINE_NETWORK_INTERFACES=lo"}});
  ASSERT_TRUE(receiver) << receiver.error().message;
  const auto watched = std::vector<std::filesystem::path>{session.root(), session.home(), data_dir};
  const auto details = [&] {
    return read_file(data_dir / "tessaline.log") + read_file(inject_log) + read_file(session.root() / "ipad.jsonl");
  };

  const std::vector<std::string> key_e{"scan 0x12 down", "scan 0x12 up"};
  ASSERT_TRUE(testing::wait_for([&] { return injected_keys(inject_log).size() >= 2; }, watched, 30s)) << details();
  EXPECT_EQ(injected_keys(inject_log), key_e);

  bind_krita_squeeze(shortcuts_file,
                     records::Chord{"KeyK", {records::ChordModifier::Primary, records::ChordModifier::Shift}});
  ASSERT_TRUE(testing::wait_for(
      [&] {
        return read_file(data_dir / "tessaline.log").find("[shortcuts] Pencil shortcuts reloaded") != std::string::npos;
      },
      watched, 30s))
      << details();
  write_file(squeeze_cue, "");

  std::vector<std::string> expected = key_e;
  for (const char* key : {"vk 0x11 down", "vk 0x10 down", "scan 0x25 down", "scan 0x25 up", "vk 0x10 up", "vk 0x11 up"})
    expected.emplace_back(key);
  EXPECT_TRUE(testing::wait_for([&] { return injected_keys(inject_log).size() >= expected.size(); }, watched, 30s))
      << details();

  ASSERT_NO_FATAL_FAILURE(testing::stop_receiver(*receiver));
  EXPECT_EQ(injected_keys(inject_log), expected) << details();
}

} // namespace
} // namespace tessaline
