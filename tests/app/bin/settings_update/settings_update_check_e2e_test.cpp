/*
 * Runs the settings window's update check in-process against a loopback HTTPS server and compares
 * three results: the window state, the control request written to disk and the time stored in
 * config.toml. Each test first serves a signed manifest, then runs one check, and then reads the
 * files the check left behind. The fixture's private home and environment overrides keep all of
 * this inside the test.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/bin/settings/update_flow.hpp"
#include "app/config/config_members.hpp"
#include "app/config/config_store.hpp"
#include "app/settings/control_requests.hpp"
#include "tests/app/update/update_test_support.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/scratch_environment.hpp"
#include "tests/support/update_https_server.hpp"
#include "tests/support/window_stand_in.hpp"

namespace tessaline::settings_app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string latest_json = "https://download.tessaline.test/tessaline/windows/updates-v1.json";
const std::string latest_sig = "https://download.tessaline.test/tessaline/windows/updates-v1.sig";

// The window's own check worker, with the program's services, against the loopback update server; the control
// requests and config.toml land in a private home.
class SettingsUpdateCheck : public ::testing::Test {
protected:
  // The signature is computed over the same string that is served as the manifest, so the two
  // answers belong together. Changing one without the other would make the pair inconsistent.
  void serve_latest(const std::string& manifest) {
    server.answer(latest_json, {200, manifest, {}});
    server.answer(latest_sig,
                  {200, update::test::openssl_signature(update::test::test_root_private_key(), manifest), {}});
  }

  // One check as the window runs it: its result folded into a Checking state.
  BackendState check_once() {
    // There is no window to wake here, so the callback just reports success and the events stay in
    // the channel until the loop below drains them.
    auto [sender, events] = make_ui_event_channel([](const platform::WindowMessage&) { return true; });
    run_check_worker(default_update_flow_services(), sender);
    BackendState state;
    state.update_state = UpdateChecking{};
    // try_recv does not wait. The loop therefore relies on run_check_worker having sent its result
    // before it returned.
    while (auto event = events.try_recv()) {
      if (auto* done = std::get_if<WorkerDone>(&*event))
        apply_backend_result(state, *done->result);
    }
    return state;
  }

  // The control requests written, each as its JSON.
  std::vector<json> requests() const {
    std::vector<json> found;
    std::error_code error;
    // With the error_code overload a missing control folder yields an empty range, so "nothing was
    // written" comes back as an empty vector instead of an exception.
    for (const auto& entry : fs::directory_iterator(session.home() / ".tessaline" / "control", error))
      found.push_back(json::parse(testing::read_bytes(entry.path())));
    return found;
  }

  // Reading has two layers: the read can fail, or it can succeed without a record. Both fail the
  // expectation and return 0, while a record with no stored time returns 0 without a failure.
  std::uint64_t remembered_check() const {
    auto config = config::read_config_file(session.home() / ".tessaline" / "config.toml");
    EXPECT_TRUE(config && *config);
    return config && *config ? (*config)->last_update_check_unix_secs.value_or(0) : 0;
  }

  // Members are built top down, and the route needs connect_to() of a server that already exists,
  // so the server must stay declared above it.
  testing::PrivateSession session;
  testing::UpdateHttpsServer server;
  testing::ScopedEnvironment route{"TESSALINE_UPDATE_CONNECT_TO", server.connect_to()};
  // A proxy set on the developer's machine would carry the requests past the loopback route, so
  // both spellings are unset.
  testing::ScopedEnvironment no_proxy{"https_proxy", std::nullopt};
  testing::ScopedEnvironment no_proxy_upper{"HTTPS_PROXY", std::nullopt};
};

TEST_F(SettingsUpdateCheck, ANewerSignedManifestIsAvailableAndPublished) {
  testing::WindowStandIn receiver(settings::receiver_listener_window_class);
  serve_latest(update::test::manifest_of("0.4.0"));
  const auto state = check_once();
  EXPECT_EQ(receiver.received(1, std::chrono::milliseconds(0)), 0u) << "the receiver reads its inbox unwoken";
  // This has to be an ASSERT, because std::get below throws if the state holds another
  // alternative. A failed check prints its own message.
  ASSERT_TRUE(std::holds_alternative<UpdateAvailable>(state.update_state))
      << (std::holds_alternative<UpdateFailed>(state.update_state) ? std::get<UpdateFailed>(state.update_state).message
                                                                   : "another state");
  EXPECT_EQ(std::get<UpdateAvailable>(state.update_state).version, "0.4.0");

  const auto written = requests();
  ASSERT_EQ(written.size(), 1u);
  const json& command = written[0]["command"];
  const json& available = command["PublishUpdateState"]["state"]["Available"];
  ASSERT_TRUE(available.is_object()) << written[0].dump();
  EXPECT_EQ(available["update"]["version"], "0.4.0");
  EXPECT_TRUE(available["update"]["download_url"].is_string());
  const auto checked_at = available["checked_at_unix_secs"].get<std::uint64_t>();
  // The floor rules out 0, which is also what remembered_check returns when no time is stored. The
  // equality below therefore cannot pass on two missing values.
  EXPECT_GT(checked_at, 1'700'000'000u);
  EXPECT_EQ(remembered_check(), checked_at);
}

TEST_F(SettingsUpdateCheck, AnUpToDateManifestIsCurrent) {
  serve_latest(update::test::manifest_of("0.3.0"));
  const auto state = check_once();
  EXPECT_TRUE(std::holds_alternative<UpdateUpToDate>(state.update_state));
  const auto written = requests();
  ASSERT_EQ(written.size(), 1u);
  const json& current = written[0]["command"]["PublishUpdateState"]["state"]["Current"];
  ASSERT_TRUE(current.is_object()) << written[0].dump();
  // One member means the timestamp is all that is published; no update details travel with an
  // up-to-date result.
  EXPECT_EQ(current.size(), 1u);
  EXPECT_EQ(current["checked_at_unix_secs"].get<std::uint64_t>(), remembered_check());
}

} // namespace
} // namespace tessaline::settings_app
