// The real tessaline-app against the simulated iPad on the simulated Bluetooth LE radio (tools/ipad-sim --ble): the
// user picks the iPad and confirms the code through the control inbox as the settings window does, and what the iPad
// then seals reaches the injection log.

#include <array>
#include <span>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/records/control_request.hpp"
#include "app/trust/file_trust_store.hpp"
#include "app/trust/store_file.hpp"
#include "platform/child_process.hpp"
#include "platform/data_protection.hpp"
#include "support/base64.hpp"
#include "support/hex.hpp"
#include "tests/support/file_events.hpp"
#include "tests/support/listening_program.hpp"
#include "tests/support/receiver_e2e.hpp"
#include "tests/support/receiver_installation.hpp"
#include "tests/support/scratch_environment.hpp"
#include "tests/transport/ble/secure_ipad.hpp"

namespace tessaline {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string fixtures = std::string(TESSALINE_FIXTURES_DIR) + "/startup";

using testing::pen_frames;
using testing::pointer_flag_down;
using testing::read_file;

// One Pencil record of the given type at (x, y).
std::vector<std::uint8_t> pencil(protocol::EventType type, float x, float y, std::uint32_t tick) {
  auto record = ble::testing::pen_record(x, y, tick);
  record[1] = static_cast<std::uint8_t>(type);
  return record;
}

class ReceiverOverBluetooth : public ::testing::Test {
protected:
  const std::array<std::uint8_t, 16> ipad_id{0x5E, 0x11, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  testing::PrivateSession session;
  const fs::path data_dir = session.home() / ".tessaline";
  const fs::path status_path = data_dir / "status.json";
  const fs::path inject_log = session.root() / "inject.jsonl";
  testing::ListeningProgram ipad = testing::start_listening_program(
      "ipad-sim",
      {"--ble", "--listen", "unix:" + (session.root() / "radio.sock").string(), "--device-id", base64_encode(ipad_id)});
  std::optional<platform::ChildProcess> receiver;
  std::uint64_t requests = 0;
  std::optional<nlohmann::json> status;

  void SetUp() override { ASSERT_NO_FATAL_FAILURE(start_receiver()); }

  // The receiver's USERPROFILE entry; none in a Linux user's own environment, which has only HOME.
  virtual std::vector<std::string> profile() const { return {"USERPROFILE=" + session.home().string()}; }

  void start_receiver() {
    // No multiplexer service listens there: the cable stays idle and the radio is the only way in.
    std::vector<std::string> environment = {"HOME=" + session.home().string(),
                                            "XDG_RUNTIME_DIR=" + session.runtime().string(),
                                            "TESSALINE_USBMUXD_ADDRESS=127.0.0.1:1",
                                            "TESSALINE_BLE_SIM=" + ipad.unix_path,
                                            "COMPUTERNAME=STUDIO-PC",
                                            "TESSALINE_INJECT_LOG=" + inject_log.string(),
                                            "TESSALINE_DISPLAYS=" + fixtures + "/one_display.json",
                                            "TESSALINE_LOG=debug",
                                            "TESSALINE_NETWORK_INTERFACES=lo",
                                            "LANG=C.UTF-8"};
    const auto entries = profile();
    environment.insert(environment.end(), entries.begin(), entries.end());
    auto started = platform::ChildProcess::start(
        {.argv = {testing::install_receiver(session.root() / "install").string(), "--settings-already-open"},
         .environment = std::move(environment)});
    ASSERT_TRUE(started) << started.error().message;
    receiver.emplace(std::move(*started));
  }

  void restart_receiver() {
    ASSERT_TRUE(receiver);
    ASSERT_NO_FATAL_FAILURE(testing::stop_receiver(*receiver));
    receiver.reset();
    status.reset();
    ASSERT_NO_FATAL_FAILURE(start_receiver());
  }

  void TearDown() override {
    if (receiver)
      testing::stop_receiver(*receiver);
    ipad.process.close_stdin();
    (void)ipad.process.wait(10s);
  }

  std::string diagnostics() { return read_file(status_path) + "\n" + read_file(data_dir / "tessaline.log"); }

  // The simulated iPad's next line that starts with `prefix`; the lines before it are passed over.
  std::string expect_line(std::string_view prefix) {
    for (;;) {
      auto line = ipad.process.read_stdout_line(30s);
      if (!line || !*line) {
        ADD_FAILURE() << "the simulated iPad never said " << prefix << "\n" << diagnostics();
        return {};
      }
      if ((**line).starts_with(prefix))
        return **line;
    }
  }

  void command(const std::string& line) {
    ASSERT_TRUE(ipad.process.write_stdin(line + "\n"));
    EXPECT_EQ(expect_line("ok " + line), "ok " + line);
  }

  // A request as the settings program leaves it.
  void request(records::ControlCommand command) {
    testing::write_request(data_dir, command);
    ++requests;
  }

  bool status_holds(const std::function<bool(const nlohmann::json&)>& condition) {
    return testing::status_holds(status_path, status, condition, {session.home(), data_dir}, 30s);
  }

  // The iPad's row in the device list, once the receiver heard it.
  std::string discovered_row() {
    std::string id;
    EXPECT_TRUE(status_holds([&](const nlohmann::json& s) {
      for (const auto& row : s["discovered_devices"])
        if (row.value("wired", false) == false && row["id"].is_string())
          id = row["id"].get<std::string>();
      return !id.empty();
    })) << diagnostics();
    return id;
  }

  void send_sealed_hello() { command("secure event 1 " + hex_encode(ble::testing::hello_payload())); }

  // The user picks the iPad and confirms its code, its sealed Hello connects it, and then it drops.
  void pair_connect_and_drop() {
    request(records::command::SelectBluetoothDevice{discovered_row()});
    expect_line("pairing-code ");
    ASSERT_TRUE(status_holds([](const nlohmann::json& s) { return s["pairing_attempt_id"].is_string(); }))
        << diagnostics();
    request(records::command::ConfirmPairingForAttempt{(*status)["pairing_attempt_id"].get<std::string>()});
    expect_line("paired new");
    send_sealed_hello();
    ASSERT_TRUE(status_holds([](const nlohmann::json& s) { return s["connected"] == true; })) << diagnostics();

    command("drop");
    ASSERT_TRUE(status_holds([](const nlohmann::json& s) { return s["connected"] == false; })) << diagnostics();
  }

  // The returning iPad resumes by the saved trust and its sealed stroke lands; no code is shown and the iPad keeps
  // its one stored entry.
  void resume_and_stroke() {
    expect_line("paired resumed");
    send_sealed_hello();
    command("secure event 2 " + hex_encode(stroke()));
    expect_stroke(injected(3));
    ASSERT_TRUE(status_holds([](const nlohmann::json& s) { return s["connected"] == true; })) << diagnostics();
    EXPECT_TRUE((*status)["pairing_code"].is_null()) << status->dump();
    EXPECT_EQ((*status)["paired_devices"].size(), 1u) << status->dump();
  }

  // A batch from the surface's centre to three quarters across and a quarter down, lifted there.
  static std::vector<std::uint8_t> stroke() {
    return ble::testing::joined({pencil(protocol::EventType::TipDown, 0.5f, 0.5f, 1),
                                 pencil(protocol::EventType::Move, 0.75f, 0.25f, 2),
                                 pencil(protocol::EventType::TipUp, 0.75f, 0.25f, 3)});
  }

  // The injected pen frames, once there are at least `count`.
  std::vector<nlohmann::json> injected(std::size_t count) {
    std::vector<nlohmann::json> frames;
    EXPECT_TRUE(testing::wait_for(
        [&] {
          frames = pen_frames(inject_log);
          return frames.size() >= count;
        },
        {session.root()}, 30s))
        << diagnostics() << read_file(inject_log);
    return frames;
  }

  static void expect_stroke(const std::vector<nlohmann::json>& frames) {
    ASSERT_GE(frames.size(), 3u);
    EXPECT_NE(frames[0]["flags"].get<int>() & pointer_flag_down, 0) << frames[0].dump();
    EXPECT_NEAR(frames[0]["x"].get<int>(), 960, 1);
    EXPECT_NEAR(frames[0]["y"].get<int>(), 540, 1);
    EXPECT_NEAR(frames[1]["x"].get<int>(), 1440, 1);
    EXPECT_NEAR(frames[1]["y"].get<int>(), 270, 1);
  }
};

TEST_F(ReceiverOverBluetooth, FirstPairingByTheShownCodeThenASealedStrokeIsInjected) {
  // Nothing is paired, so the receiver waits for the user to pick the iPad.
  request(records::command::SelectBluetoothDevice{discovered_row()});

  EXPECT_EQ(expect_line("pairing-request"), "pairing-request new fallback=0 name=STUDIO-PC");
  const std::string ipad_code = expect_line("pairing-code ").substr(std::string_view("pairing-code ").size());
  ASSERT_EQ(ipad_code.size(), 6u);
  ASSERT_TRUE(status_holds([](const nlohmann::json& s) { return s["pairing_code"].is_string(); })) << diagnostics();
  EXPECT_EQ((*status)["pairing_code"], ipad_code);
  ASSERT_TRUE((*status)["pairing_attempt_id"].is_string()) << status->dump();
  const std::string attempt = (*status)["pairing_attempt_id"].get<std::string>();
  EXPECT_FALSE(attempt.empty());
  EXPECT_TRUE((*status)["paired_devices"].empty()) << status->dump();

  request(records::command::ConfirmPairingForAttempt{attempt});
  expect_line("paired new");

  // The stroke, sealed by the iPad as soon as it is paired: its Hello, then one batch from the surface's centre to
  // three quarters across and a quarter down.
  send_sealed_hello();
  command("secure event 2 " + hex_encode(stroke()));
  const auto frames = injected(3);
  expect_stroke(frames);
  EXPECT_EQ(frames.size(), 3u) << read_file(inject_log);
  ASSERT_TRUE(status_holds([](const nlohmann::json& s) { return s["connected"] == true; })) << diagnostics();
  EXPECT_EQ((*status)["transport"], "Bluetooth") << status->dump();
  EXPECT_TRUE((*status)["pairing_code"].is_null()) << status->dump();
  ASSERT_EQ((*status)["paired_devices"].size(), 1u) << status->dump();
  EXPECT_EQ((*status)["paired_devices"][0]["name"], "Simulated iPad") << status->dump();
}

// Once paired, the iPad that dropped and came back is picked again and resumes by the saved trust: no code is shown,
// the iPad keeps its one stored entry and its next stroke lands too.
TEST_F(ReceiverOverBluetooth, APairedIpadThatReturnsResumesWithoutACode) {
  ASSERT_NO_FATAL_FAILURE(pair_connect_and_drop());
  request(records::command::SelectBluetoothDevice{discovered_row()});
  EXPECT_TRUE(expect_line("pairing-request").starts_with("pairing-request resume "));
  ASSERT_NO_FATAL_FAILURE(resume_and_stroke());
  EXPECT_TRUE((*status)["pairing_attempt_id"].is_null()) << status->dump();
}

// The user's pick is used up once its session opens, so without a new pick a paired iPad that dropped comes back by
// itself only when it asks for this receiver with a directed wake; it then resumes by the saved trust, without a
// code.
TEST_F(ReceiverOverBluetooth, APairedIpadThatDroppedReturnsByItsDirectedWakeWithoutARequest) {
  ASSERT_NO_FATAL_FAILURE(pair_connect_and_drop());
  // The wake names this receiver by the first four bytes of its identity, which lives in its trust file.
  const auto store =
      trust::read_store_file(*platform::current_user_data_protection(), data_dir / trust::production_trust_file);
  ASSERT_TRUE(store) << "the receiver's trust file could not be read: " << store.error().error.message;
  command("wake " + hex_encode(std::span(store->local_id).first(4)) + " 1");
  ASSERT_TRUE(expect_line("pairing-request").starts_with("pairing-request resume ")) << diagnostics();
  ASSERT_NO_FATAL_FAILURE(resume_and_stroke());
  EXPECT_EQ(requests, 2u) << "no request after the drop";
}

// A Linux user's receiver has HOME and no USERPROFILE: what it paired is kept under HOME, so after a restart the
// iPad's directed wake brings it back by the saved trust, with no code to confirm.
class ReceiverOverBluetoothWithOnlyHome : public ReceiverOverBluetooth {
protected:
  std::vector<std::string> profile() const override { return {}; }
};

TEST_F(ReceiverOverBluetoothWithOnlyHome, APairingOutlivesARestart) {
  ASSERT_NO_FATAL_FAILURE(pair_connect_and_drop());
  const auto trust_file = data_dir / trust::production_trust_file;
  ASSERT_TRUE(fs::exists(trust_file)) << diagnostics();
  EXPECT_EQ(read_file(data_dir / "tessaline.log").find("persistent Bluetooth trust is unavailable"), std::string::npos)
      << diagnostics();

  ASSERT_NO_FATAL_FAILURE(restart_receiver());
  const auto store = trust::read_store_file(*platform::current_user_data_protection(), trust_file);
  ASSERT_TRUE(store) << "the receiver's trust file could not be read: " << store.error().error.message;
  command("wake " + hex_encode(std::span(store->local_id).first(4)) + " 2");
  ASSERT_TRUE(expect_line("pairing-request").starts_with("pairing-request resume ")) << diagnostics();
  ASSERT_NO_FATAL_FAILURE(resume_and_stroke());
  EXPECT_EQ(requests, 2u) << "no request after the restart";
}

// Pen frames from an iPad that has not paired, sent in the clear while the code is shown, end the attempt: nothing is
// paired and, by the time the receiver has exited, nothing was injected.
TEST_F(ReceiverOverBluetooth, PenFramesFromAnUnpairedIpadEndTheAttemptAndMoveNothing) {
  request(records::command::SelectBluetoothDevice{discovered_row()});
  expect_line("pairing-code ");
  command("notify event 02" + hex_encode(ble::testing::joined({pencil(protocol::EventType::TipDown, 0.1f, 0.9f, 1),
                                                               pencil(protocol::EventType::Move, 0.2f, 0.8f, 2)})));
  ASSERT_TRUE(status_holds([](const nlohmann::json& s) {
    return s["connection_error"] == "unencrypted Bluetooth input arrived before pairing completed";
  })) << diagnostics();
  EXPECT_TRUE((*status)["pairing_code"].is_null()) << status->dump();
  EXPECT_TRUE((*status)["paired_devices"].empty()) << status->dump();
  EXPECT_EQ((*status)["connected"], false) << status->dump();

  testing::stop_receiver(*receiver);
  receiver.reset(); // stopped, so the teardown has nothing left to stop
  EXPECT_TRUE(pen_frames(inject_log).empty()) << read_file(inject_log);
}

} // namespace
} // namespace tessaline
