// The real tessaline-app over Wi-Fi: two network namespaces of the test's own joined by a veth pair, each with its
// own avahi-daemon on a private bus. In the iPad's namespace ipad-sim --wifi serves its veth address and the daemon
// publishes it; in the receiver's namespace tessaline-app finds it through its daemon, limited to its veth by
// TESSALINE_NETWORK_INTERFACES. Nothing here reaches a real interface.
//
// The programs keep real time, so every wait is for a file event or a line of output, with a generous bound.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/records/control_request.hpp"
#include "platform/child_process.hpp"
#include "tests/support/avahi_daemon.hpp"
#include "tests/support/file_events.hpp"
#include "tests/support/listening_program.hpp"
#include "tests/support/network_namespace.hpp"
#include "tests/support/receiver_e2e.hpp"
#include "tests/support/receiver_installation.hpp"
#include "tests/support/result_assertion.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using tessaline::testing::succeeded;
using testing::NamespaceAvahi;
using testing::NetworkNamespace;
using testing::PublishedService;

const std::string fixtures = std::string(TESSALINE_FIXTURES_DIR) + "/startup";

// The simulated iPad's identity id, as its TXT record and its ServerHello carry it, and the row the receiver lists
// it under.
constexpr const char* ipad_id = "AAECAwQFBgcICQoLDA0ODw==";
constexpr const char* ipad_row_id = "wifi:000102030405060708090a0b0c0d0e0f";

using testing::lifts;
using testing::pen_frames;
using testing::pointer_flag_down;
using testing::pointer_flag_up;
using testing::read_file;
using testing::read_status;
using testing::write_request;

bool lists(const nlohmann::json& rows, const std::string& id) {
  return std::any_of(rows.begin(), rows.end(), [&](const nlohmann::json& row) { return row["id"] == id; });
}

const nlohmann::json& row_of(const nlohmann::json& rows, const std::string& id) {
  return *std::find_if(rows.begin(), rows.end(), [&](const nlohmann::json& row) { return row["id"] == id; });
}

class WifiReceiver : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* program : {"/usr/sbin/avahi-daemon", "/usr/bin/avahi-publish-service", "/usr/bin/dbus-daemon"})
      if (!fs::exists(program))
        GTEST_SKIP() << program << " is not installed (scripts/setup installs it)";
    auto ipad_space = NetworkNamespace::create("wrxi");
    if (!ipad_space)
      GTEST_SKIP() << ipad_space.error().message;
    ipad_space_.emplace(std::move(*ipad_space));
    auto receiver_space = NetworkNamespace::create("wrxr");
    ASSERT_TRUE(receiver_space) << receiver_space.error().message;
    receiver_space_.emplace(std::move(*receiver_space));
    ASSERT_TRUE(succeeded(ipad_space_->ip(
        {"link", "add", "tslI", "type", "veth", "peer", "name", "tslR", "netns", receiver_space_->name()})));
    ASSERT_TRUE(succeeded(ipad_space_->ip({"addr", "add", "10.219.0.1/24", "dev", "tslI"})));
    ASSERT_TRUE(succeeded(receiver_space_->ip({"addr", "add", "10.219.0.2/24", "dev", "tslR"})));
    ASSERT_TRUE(succeeded(ipad_space_->ip({"link", "set", "tslI", "up"})));
    ASSERT_TRUE(succeeded(receiver_space_->ip({"link", "set", "tslR", "up"})));
    ASSERT_TRUE(succeeded(receiver_space_->ip({"link", "set", "lo", "up"})));

    auto ipad_avahi = NamespaceAvahi::start(*ipad_space_, "tslI", "tsl-ipad", ipad_folder_.path());
    ASSERT_TRUE(ipad_avahi) << ipad_avahi.error().message;
    ipad_avahi_.emplace(std::move(*ipad_avahi));
    auto receiver_avahi = NamespaceAvahi::start(*receiver_space_, "tslR", "tsl-receiver", receiver_folder_.path());
    ASSERT_TRUE(receiver_avahi) << receiver_avahi.error().message;
    receiver_avahi_.emplace(std::move(*receiver_avahi));
  }

  void TearDown() override {
    // SIGTERM is the receiver's quit: it ends cleanly, its Wi-Fi session included, well within the bound. One that
    // does not is a failure, and is killed so that none outlives its namespace.
    if (receiver_) {
      receiver_->terminate();
      auto exited = receiver_->wait(10s);
      if (!exited) {
        receiver_->kill();
        (void)receiver_->wait(20s);
      }
      if (exited) {
        EXPECT_EQ(*exited, 0) << diagnostics();
      } else {
        ADD_FAILURE() << exited.error().message << diagnostics();
      }
    }
    if (ipad_) {
      ipad_->process.close_stdin();
      (void)ipad_->process.wait(10s);
    }
  }

  // Reads the simulator's lines until one starts with `prefix`; that line, or what ended the wait.
  std::string ipad_line(std::string_view prefix) {
    for (;;) {
      auto line = ipad_->process.read_stdout_line(30s);
      if (!line)
        return "no line: " + line.error().message;
      if (!*line)
        return "the simulator ended";
      if ((*line)->starts_with(prefix))
        return **line;
    }
  }

  std::optional<nlohmann::json> wait_for_status(const std::function<bool(const nlohmann::json&)>& holds) {
    std::optional<nlohmann::json> status;
    const bool held = testing::wait_for(
        [&] {
          status = read_status(status_path_);
          return status && holds(*status);
        },
        {session_.home(), data_dir_}, 60s);
    if (!held)
      return std::nullopt;
    return status;
  }

  std::string diagnostics() {
    return "\nstatus: " + read_file(status_path_) + "\nlog: " + read_file(data_dir_ / "tessaline.log");
  }

  // Declared first, so they go last: the daemons end before their namespaces are deleted.
  std::optional<NetworkNamespace> ipad_space_;
  std::optional<NetworkNamespace> receiver_space_;
  testing::ScratchFolder ipad_folder_;
  testing::ScratchFolder receiver_folder_;
  std::optional<NamespaceAvahi> ipad_avahi_;
  std::optional<NamespaceAvahi> receiver_avahi_;
  testing::PrivateSession session_;
  fs::path data_dir_ = session_.home() / ".tessaline";
  fs::path status_path_ = data_dir_ / "status.json";
  fs::path inject_log_ = session_.root() / "inject.jsonl";
  std::optional<PublishedService> published_;
  std::optional<testing::ListeningProgram> ipad_;
  std::optional<platform::ChildProcess> receiver_;
};

// An iPad nobody paired is listed but not connected on its own; the user's choice starts the pairing, its prompt
// shows in status.json with the code the iPad shows, and the settings window's confirmation for that attempt lets
// the stroke through to the mapped pixels. The iPad is then among the paired ones; the settings window's
// Disconnect ends the session, and choosing the iPad again resumes without a code and draws again.
TEST_F(WifiReceiver, PairsOnConfirmationDrawsAndResumesWithoutACode) {
  ipad_ = testing::start_listening_program(
      "ipad-sim",
      {"--wifi", "--bind", "10.219.0.1", "--device-id", ipad_id, "--script", fixtures + "/demo_stroke.jsonl"},
      {"ip", "netns", "exec", ipad_space_->name()});
  ASSERT_EQ(ipad_->udp_address().address().to_string(), "10.219.0.1");
  auto published = PublishedService::start(ipad_avahi_->bus(), {"Studio iPad", "_tessaline._udp",
                                                                std::to_string(ipad_->udp_address().port()), "v=1",
                                                                std::string("id=") + ipad_id, "model=iPad8,11"});
  ASSERT_TRUE(published) << published.error().message;
  published_.emplace(std::move(*published));

  auto receiver = platform::ChildProcess::start(
      {.argv = {"ip", "netns", "exec", receiver_space_->name(),
                testing::install_receiver(session_.root() / "install").string(), "--settings-already-open"},
       .environment = {"HOME=" + session_.home().string(), "USERPROFILE=" + session_.home().string(),
                       "XDG_RUNTIME_DIR=" + session_.runtime().string(), "TESSALINE_USBMUXD_ADDRESS=127.0.0.1:1",
                       "TESSALINE_INJECT_LOG=" + inject_log_.string(),
                       "TESSALINE_DISPLAYS=" + fixtures + "/one_display.json", "TESSALINE_LOG=debug",
                       "TESSALINE_NETWORK_INTERFACES=tslR", receiver_avahi_->bus().environment(), "LANG=C.UTF-8"}});
  ASSERT_TRUE(receiver) << receiver.error().message;
  receiver_.emplace(std::move(*receiver));

  // Discovered and listed, untrusted, and left alone until the user picks it.
  const std::string wifi_id = ipad_row_id;
  auto listed =
      wait_for_status([&](const nlohmann::json& status) { return lists(status["discovered_devices"], wifi_id); });
  ASSERT_TRUE(listed) << diagnostics();
  EXPECT_EQ((*listed)["discovered_devices"][0]["trusted"], false) << listed->dump();
  EXPECT_EQ((*listed)["discovered_devices"][0]["name"], "12.9-inch iPad Pro (4th generation)") << listed->dump();
  EXPECT_EQ((*listed)["connected"], false);
  EXPECT_TRUE((*listed)["pairing_attempt_id"].is_null()) << listed->dump();
  write_request(data_dir_,
                records::command::SelectForRevision{wifi_id, (*listed)["connection_revision"].get<std::uint64_t>()});

  auto prompted =
      wait_for_status([](const nlohmann::json& status) { return status["pairing_attempt_id"].is_string(); });
  ASSERT_TRUE(prompted) << diagnostics();
  ASSERT_TRUE((*prompted)["pairing_code"].is_string()) << prompted->dump();
  EXPECT_EQ(ipad_line("pairing code "), "pairing code " + (*prompted)["pairing_code"].get<std::string>());
  EXPECT_EQ((*prompted)["pairing_confirmed_on_windows"], false);
  EXPECT_TRUE(pen_frames(inject_log_).empty()) << "nothing is drawn before the pairing is confirmed";

  write_request(data_dir_,
                records::command::ConfirmPairingForAttempt{(*prompted)["pairing_attempt_id"].get<std::string>()});
  EXPECT_TRUE(ipad_line("finished ").ends_with(" paired"));
  auto connected = wait_for_status([](const nlohmann::json& status) { return status["connected"] == true; });
  ASSERT_TRUE(connected) << diagnostics();
  EXPECT_EQ((*connected)["transport"], "Wi-Fi") << connected->dump();
  EXPECT_TRUE((*connected)["pairing_attempt_id"].is_null()) << connected->dump();

  // The stroke: down at the iPad's middle, then a move to (0.75, 0.25) of the one 1920x1080 display, then up.
  ASSERT_TRUE(testing::wait_for([&] { return lifts(inject_log_) >= 1; }, {session_.root()}, 60s))
      << diagnostics() << "\ninjected: " << read_file(inject_log_);
  const auto frames = pen_frames(inject_log_);
  auto down = std::find_if(frames.begin(), frames.end(), [](const nlohmann::json& frame) {
    return (frame["flags"].get<int>() & pointer_flag_down) != 0;
  });
  ASSERT_NE(down, frames.end());
  EXPECT_NEAR((*down)["x"].get<int>(), 960, 1);
  EXPECT_NEAR((*down)["y"].get<int>(), 540, 1);
  EXPECT_NE(std::find_if(down, frames.end(),
                         [](const nlohmann::json& frame) {
                           return std::abs(frame["x"].get<int>() - 1440) <= 1 &&
                                  std::abs(frame["y"].get<int>() - 270) <= 1;
                         }),
            frames.end());

  // The pairing's trust is in the paired list the settings window shows.
  auto paired = wait_for_status([&](const nlohmann::json& status) { return lists(status["paired_devices"], wifi_id); });
  ASSERT_TRUE(paired) << diagnostics();
  EXPECT_EQ(row_of((*paired)["paired_devices"], wifi_id)["trusted"], true) << paired->dump();
  EXPECT_EQ((*paired)["connected"], true) << paired->dump();
  const auto revision = (*paired)["connection_revision"].get<std::uint64_t>();

  // The settings window's Disconnect, for the revision it shows: the iPad sees the link closed, and the status
  // starts again under a new revision with the iPad still listed.
  write_request(data_dir_, records::command::DisconnectForRevision{revision});
  EXPECT_EQ(ipad_line("received Close"), "received Close");
  auto disconnected = wait_for_status([&](const nlohmann::json& status) {
    return status["connected"] == false && lists(status["discovered_devices"], wifi_id);
  });
  ASSERT_TRUE(disconnected) << diagnostics();
  EXPECT_TRUE((*disconnected)["transport"].is_null()) << disconnected->dump();
  const auto next_revision = (*disconnected)["connection_revision"].get<std::uint64_t>();
  EXPECT_GT(next_revision, revision);
  EXPECT_EQ(row_of((*disconnected)["discovered_devices"], wifi_id)["trusted"], true) << disconnected->dump();

  // Chosen again, the iPad resumes with the trust of the pairing: no code, no prompt, and the stroke lands again.
  write_request(data_dir_, records::command::SelectForRevision{wifi_id, next_revision});
  const std::string hello = ipad_line("client-hello from ");
  EXPECT_TRUE(hello.ends_with(" trusted")) << hello;
  EXPECT_TRUE(ipad_line("finished ").ends_with(" trusted"));
  bool prompted_again = false;
  auto resumed = wait_for_status([&](const nlohmann::json& status) {
    prompted_again = prompted_again || status["pairing_attempt_id"].is_string();
    return status["connected"] == true;
  });
  ASSERT_TRUE(resumed) << diagnostics();
  EXPECT_FALSE(prompted_again) << "a paired iPad is not asked for a code again";
  EXPECT_TRUE((*resumed)["pairing_code"].is_null()) << resumed->dump();
  EXPECT_EQ((*resumed)["transport"], "Wi-Fi") << resumed->dump();
  ASSERT_TRUE(testing::wait_for([&] { return lifts(inject_log_) >= 2; }, {session_.root()}, 60s))
      << diagnostics() << "\ninjected: " << read_file(inject_log_);
  const auto second = pen_frames(inject_log_);
  EXPECT_EQ(
      std::count_if(second.begin(), second.end(),
                    [](const nlohmann::json& frame) { return (frame["flags"].get<int>() & pointer_flag_down) != 0; }),
      2);
}

} // namespace
} // namespace tessaline
