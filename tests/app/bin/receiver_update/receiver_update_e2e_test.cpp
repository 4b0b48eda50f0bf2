/*
 * Runs the installed receiver as a child process against a loopback HTTPS server and judges its
 * update check by what it leaves behind: config.toml, status.json, the log and the requests the
 * server saw. Each test prepares the server's answers or the pending marker first and calls
 * start() afterwards, since the receiver acts on them without further prompting. Checks that
 * something is absent from the log or the configuration come after stop(), when the process can no
 * longer write.
 */
#include <csignal>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/child_process.hpp"
#include "tests/app/update/update_test_support.hpp"
#include "tests/support/file_events.hpp"
#include "tests/support/receiver_installation.hpp"
#include "tests/support/scratch_environment.hpp"
#include "tests/support/update_https_server.hpp"

namespace tessaline {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string latest_json = "https://download.tessaline.test/tessaline/windows/updates-v1.json";
const std::string latest_sig = "https://download.tessaline.test/tessaline/windows/updates-v1.sig";

// A file that does not exist yet reads as an empty string, so the polling conditions below are
// simply false until the receiver has written it.
std::string read_file(const fs::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string signature_of(const std::string& manifest) {
  return update::test::openssl_signature(update::test::test_root_private_key(), manifest);
}

// tessaline-app run from its own copy of the installation folder (a copy: the install gate and the pending marker
// live beside the program), in a private home, with every update connection sent to the loopback server.
class ReceiverUpdates : public ::testing::Test {
protected:
  // Each test gets its own installation, so the marker one test writes cannot block the receiver
  // of another.
  void SetUp() override { testing::install_receiver(install()); }

  platform::ChildProcess start() {
    // Both spellings of NO_PROXY keep a proxy setting from diverting the requests away from the
    // loopback server. Stderr is piped because a blocked start reports its reason there.
    auto child = platform::ChildProcess::start(
        {.argv = {(install() / "tessaline-app").string(), "--settings-already-open"},
         .environment = {"HOME=" + session_.home().string(), "USERPROFILE=" + session_.home().string(),
                         "XDG_RUNTIME_DIR=" + session_.runtime().string(),
                         "LOCALAPPDATA=" + (session_.root() / "local").string(),
                         "TESSALINE_LOG=", "TESSALINE_NETWORK_INTERFACES=lo", "TESSALINE_USBMUXD_ADDRESS=127.0.0.1:9",
                         "TESSALINE_UPDATE_CONNECT_TO=" + server.connect_to(), "NO_PROXY=*", "no_proxy=*"},
         .pipe_stdout = true,
         .pipe_stderr = true});
    // EXPECT, since ASSERT returns without a value and cannot be used in a function that returns
    // one.
    EXPECT_TRUE(child) << child.error().message;
    return std::move(*child);
  }

  void stop(platform::ChildProcess& receiver) {
    receiver.terminate();
    auto exit = receiver.wait(20s);
    ASSERT_TRUE(exit) << exit.error().message;
    EXPECT_EQ(*exit, 0);
  }

  fs::path install() const { return session_.root() / "install"; }
  fs::path data_dir() const { return session_.home() / ".tessaline"; }
  std::string config_text() const { return read_file(data_dir() / "config.toml"); }
  std::string status_text() const { return read_file(data_dir() / "status.json"); }
  std::string log() const { return read_file(data_dir() / "tessaline.log"); }
  // The condition is tested again as files change in either folder, for at most 30 seconds.
  bool wait_for(const std::function<bool()>& done) {
    return testing::wait_for(done, {session_.home(), data_dir()}, 30s);
  }

  testing::PrivateSession session_;
  testing::UpdateHttpsServer server;
};

TEST_F(ReceiverUpdates, ANewerSignedManifestIsASuccessfulCheck) {
  const std::string manifest = update::test::manifest_of("0.4.0");
  server.answer(latest_json, {200, manifest, {}});
  server.answer(latest_sig, {200, signature_of(manifest), {}});
  auto receiver = start();
  ASSERT_TRUE(wait_for([&] { return config_text().find("last_update_check_unix_secs = ") != std::string::npos; }))
      << log();
  // The settings window learns of the update from the status file.
  ASSERT_TRUE(wait_for([&] { return status_text().find(R"("update_state":{"Available":)") != std::string::npos; }))
      << status_text();
  EXPECT_NE(status_text().find(R"("version":"0.4.0")"), std::string::npos) << status_text();
  const auto seen = server.seen();
  // One manifest request and then one signature request: a check that succeeds fetches nothing
  // twice.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].path, "/tessaline/windows/updates-v1.json");
  EXPECT_EQ(seen[1].path, "/tessaline/windows/updates-v1.sig");
  EXPECT_EQ(seen[0].user_agent, "Tessaline-Windows");
  stop(receiver); // the checker, waiting a day for its next check, lets the receiver go at once
  EXPECT_EQ(log().find("[update] automatic check failed"), std::string::npos) << log();
}

TEST_F(ReceiverUpdates, AManifestWhoseSignatureFailsChangesNothing) {
  const std::string manifest = update::test::manifest_of("0.4.0");
  server.answer(latest_json, {200, manifest, {}});
  // A well-formed signature from the right key, but made over the 0.3.9 manifest, so only the
  // comparison with the served 0.4.0 bytes can reject it.
  server.answer(latest_sig, {200, signature_of(update::test::manifest_of("0.3.9")), {}});
  auto receiver = start();
  ASSERT_TRUE(wait_for([&] {
    return log().find("[update] automatic check failed: update signature is not trusted") != std::string::npos;
  })) << log();
  // Manifest and signature are fetched as a pair, so two rounds make four requests.
  EXPECT_EQ(server.seen().size(), 4u); // one refetch past the caches
  // The log line may come before the status file is written, so the key is awaited first and its
  // value checked afterwards.
  ASSERT_TRUE(wait_for([&] { return status_text().find(R"("update_state":)") != std::string::npos; })) << status_text();
  EXPECT_NE(status_text().find(R"("update_state":null)"), std::string::npos) << status_text();
  stop(receiver);
  EXPECT_EQ(config_text().find("last_update_check_unix_secs"), std::string::npos) << config_text();
}

TEST_F(ReceiverUpdates, APendingUpdateMarkerKeepsTheReceiverFromStarting) {
  // Has to be in place before start(), because the receiver looks for it while starting.
  testing::write_bytes(install() / ".tessaline-update.pending.json",
                       R"({"schema":1,"job_id":"0123456789abcdef0123456789abcdef","token":")" + std::string(64, 'e') +
                           R"("})");
  auto receiver = start();
  // No terminate() here: the receiver must end by itself, and being blocked still counts as exit
  // code 0.
  auto exit = receiver.wait(20s);
  ASSERT_TRUE(exit) << exit.error().message;
  EXPECT_EQ(*exit, 0);
  auto line = receiver.read_stderr_line(2s);
  ASSERT_TRUE(line);
  // The first check covers the read itself, this one that a line came rather than the end of the
  // stream.
  ASSERT_TRUE(*line);
  EXPECT_TRUE((*line)->starts_with("Tessaline startup blocked by update: ")) << **line;
  EXPECT_FALSE(fs::exists(data_dir() / "tessaline.log")); // it ended before logging
  EXPECT_TRUE(fs::exists(install() / ".tessaline-update.pending.json"));
  EXPECT_TRUE(server.seen().empty());
}

} // namespace
} // namespace tessaline
