/*
 * Checks how the settings backend turns page actions and status readings into requests, opened
 * links, dialogs and state changes. The fixture starts from the program's own services in a
 * private session and replaces those that reach the desktop, so requests are written as real files
 * and read back with the program's parser. Page actions go through handle_page_action, readings
 * through apply_status, and both work on the same BackendState. Many tests are tables that set up
 * a state, run one action, then compare the requests written and the notices left behind.
 */
#include <openssl/sha.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/bin/settings/backend_actions.hpp"
#include "app/bin/settings/backend_status.hpp"
#include "app/bin/settings/device_token.hpp"
#include "app/bin/settings/native_backend.hpp"
#include "app/config/config_members.hpp"
#include "app/config/config_store.hpp"
#include "app/records/control_request.hpp"
#include "app/records/status_line.hpp"
#include "app/records/status_snapshot.hpp"
#include "app/settings/control_requests.hpp"
#include "app/settings/external_links.hpp"
#include "app/settings/status_queries.hpp"
#include "app/settings/status_reader.hpp"
#include "support/clock.hpp"
#include "support/hex.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/forked_check.hpp"
#include "tests/support/scratch_environment.hpp"
#include "tests/support/window_stand_in.hpp"

namespace tessaline::settings_app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using settings::SettingsDeviceSnapshot;
using settings::SettingsStatusSnapshot;
using settings::UsbAttachedState;

// Hands out the bytes 00, 01, 02, … as its randomness.
class CountingRandom final : public crypto::RandomSource {
public:
  // The count runs on from call to call and wraps from 255 to 0, so the first 32 bytes handed out
  // are 0 to 31 and openssl_token can rebuild the key.
  Result<void> fill(std::span<std::uint8_t> out) override {
    for (auto& byte : out)
      byte = next_++;
    return {};
  }

private:
  std::uint8_t next_ = 0;
};

// Computes the expected token independently of DeviceTokens: SHA-256 over the 32 key bytes, the
// revision as eight bytes with the lowest first, and the identifier. Revision 7 adds 07 followed
// by seven zero bytes.
std::string openssl_token(std::uint64_t revision, std::string_view id) {
  std::string input;
  for (int i = 0; i < 32; ++i)
    input.push_back(static_cast<char>(i));
  for (int i = 0; i < 8; ++i)
    input.push_back(static_cast<char>(revision >> (8 * i)));
  input += id;
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
  return hex_encode(std::span<const std::uint8_t>(digest, sizeof digest));
}

TEST(DeviceTokenTest, IsTheDigestOfKeyRevisionAndIdentifier) {
  CountingRandom random;
  DeviceTokens tokens(random);
  EXPECT_EQ(tokens.token(7, "wifi:abc"), openssl_token(7, "wifi:abc"));
  // The same iPad gets another token in another revision, so a token kept from an older page stops
  // matching.
  EXPECT_NE(tokens.token(6, "wifi:abc"), tokens.token(7, "wifi:abc"));
  // 32 digest bytes written as hexadecimal give 64 characters.
  EXPECT_EQ(tokens.token(7, "wifi:abc").size(), 64u);
}

SettingsDeviceSnapshot device(std::string id, bool trusted = false, bool wired = false, bool busy = false,
                              std::optional<UsbAttachedState> wired_state = std::nullopt) {
  SettingsDeviceSnapshot entry;
  entry.id = std::move(id);
  entry.name = "Studio iPad";
  entry.trusted = trusted;
  entry.wired = wired;
  entry.busy = busy;
  entry.wired_state = wired_state;
  return entry;
}

// Revision 7 is what select_command and the expected commands below count on. Changing it here
// breaks them.
SettingsStatusSnapshot idle_status() {
  SettingsStatusSnapshot status;
  status.connection_revision = 7;
  status.state = "awaiting selection";
  return status;
}

// A backend state in a private session, with the real request writer and recording stand-ins for the user's desktop.
class BackendTest : public ::testing::Test {
protected:
  // Members are constructed before this body runs, so the lambdas may refer to them although they
  // are declared further down. Services not replaced here, among them the request writer and the
  // clipboard, stay the program's own.
  BackendTest() {
    services = default_native_backend_services().backend;
    services.clock = &clock;
    // The backend and the fixture's token() share one DeviceTokens object. With separate random
    // keys the tests could not name a device the backend would recognise.
    services.device_token = [this](std::uint64_t revision, std::string_view id) { return tokens.token(revision, id); };
    services.open_link = [this](std::string_view link) -> Result<void> {
      // The link is recorded before the error is returned, so a refused link still shows up in
      // `opened`.
      opened.emplace_back(link);
      if (link_error)
        return fail("{}", *link_error);
      return {};
    };
    services.in_app_updates_available = [this] { return updates_available; };
    services.diagnostics_report = [](const BackendState&) -> Result<std::string> { return "Tessaline diagnostics\n"; };
    services.choose_export_path = [this](std::optional<std::uint64_t>) -> Result<std::optional<fs::path>> {
      // Read at the time of the call, so a test can set another path, a cancel or an error between
      // two exports.
      return export_path;
    };
    services.list_displays = [] { return std::vector<injector::DisplayEntry>{}; };
    services.read_fresh_status = [] { return std::optional<SettingsStatusSnapshot>(); };
    services.warn = [this](std::string_view message) { warnings.emplace_back(message); };
    // The language of the program's own texts is chosen once per process: only forked checks may choose it.
    services.support_link = [] { return std::string("mailto:support@example.invalid?subject=Tessaline%20Support"); };
    services.forget_unconfirmed_text = [] { return settings::forget_unconfirmed_english; };
  }
  // Puts back the program's own texts. Call it only in a test that reads them inside forked
  // checks, as the language is fixed for the process on first use.
  void use_the_users_language() {
    const auto own = default_native_backend_services().backend;
    services.support_link = own.support_link;
    services.forget_unconfirmed_text = own.forget_unconfirmed_text;
  }

  fs::path data() const { return session.home() / ".tessaline"; }

  // The requests written since the last call, as their commands in JSON; the folder is emptied.
  std::vector<json> take_requests() {
    std::vector<fs::path> files;
    // With an error code a missing control folder yields no entries instead of an exception, so
    // "nothing was ever written" reads as an empty list.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(data() / "control", error))
      files.push_back(entry.path());
    // The numbers in the names have fixed widths of 20, 10 and 20 digits, so sorting the names as
    // text also sorts them by number and gives the requests in a repeatable order.
    std::sort(files.begin(), files.end());
    std::vector<json> commands;
    static const std::regex shape(R"(^\d{20}-\d{10}-\d{20}\.json$)");
    for (const auto& file : files) {
      EXPECT_TRUE(std::regex_match(file.filename().string(), shape)) << file;
      // Reading goes through the program's own envelope parser, so a request only counts if that
      // parser accepts it.
      auto request = records::parse_command_envelope(testing::read_bytes(file));
      EXPECT_TRUE(request) << file;
      if (request)
        commands.push_back(json::parse(records::serialize_control_command(request->command)));
      // Removing each file makes the next call report only what was written since.
      fs::remove(file);
    }
    return commands;
  }

  Result<ActionOutcome> act(std::string_view action, json payload) {
    return handle_page_action(state, services, action, payload, std::nullopt);
  }
  // Needs a status in the state, because the revision is taken from it.
  std::string token(std::string_view id) { return tokens.token(state.status->connection_revision, id); }

  testing::PrivateSession session;
  ManualClock clock;
  CountingRandom random;
  // `random` has to stay declared before `tokens`, since members are initialised in the order of
  // their declaration.
  DeviceTokens tokens{random};
  BackendServices services;
  BackendState state;
  std::vector<std::string> opened;
  std::optional<std::string> link_error;
  bool updates_available = true;
  // The initial value is a success without a path, which stands for a cancelled dialog.
  Result<std::optional<fs::path>> export_path = std::optional<fs::path>();
  std::vector<std::string> warnings;
};

json select_command(std::string_view id) {
  return json{{"SelectForRevision", {{"id", id}, {"connection_revision", 7}}}};
}

TEST_F(BackendTest, PairAndReconnectFollowTheSelectionTable) {
  struct Case {
    const char* name;
    SettingsDeviceSnapshot entry;
    bool paired;
    bool pair;
    bool reconnect;
  };
  const auto disconnected = UsbAttachedState::disconnected;
  // The last three values are: paired, pair allowed, reconnect allowed. For example, a cabled iPad
  // whose app is gone may be reconnected whether trusted or not, but pairing is offered only while
  // it is not trusted. A wireless iPad reconnects only if it is both paired and trusted; otherwise
  // it can be paired, unless it is busy.
  const std::vector<Case> cases = {
      {"cable, app gone", device("usb:1", false, true, false, disconnected), false, true, true},
      {"cable, app gone, trusted", device("usb:1", true, true, false, disconnected), true, false, true},
      {"wireless, paired and trusted", device("wifi:abc", true), true, false, true},
      {"wireless, paired, not trusted", device("wifi:abc", false), true, true, false},
      {"wireless, not paired", device("wifi:abc", true), false, true, false},
      {"wireless, busy", device("wifi:abc", false, false, true), false, false, false},
      {"wired, busy", device("usb:2", false, true, true), false, true, false},
      {"cable, waiting for the app", device("usb:1", false, true, false, UsbAttachedState::waitingForApp), false, false,
       false},
      {"cable, connecting", device("usb:1", false, true, false, UsbAttachedState::connecting), false, false, false},
  };
  for (const auto& c : cases) {
    for (const char* action : {"pair", "reconnect"}) {
      SCOPED_TRACE(std::string(c.name) + ": " + action);
      // An allowed action changes the state, so each action starts from a new one.
      state = BackendState{};
      state.status = idle_status();
      state.status->discovered_devices = {c.entry};
      if (c.paired)
        state.status->paired_devices = {c.entry};
      // The dismissed issue serves as a marker: it is cleared when a request is written and must
      // survive a refusal.
      state.dismissed_issue = 7;
      const bool allowed = std::string_view(action) == "pair" ? c.pair : c.reconnect;
      // A refused action still returns success; the refusal shows only in the missing request.
      ASSERT_TRUE(act(action, json{{"id", token(c.entry.id)}}));
      EXPECT_EQ(take_requests(), allowed ? std::vector<json>{select_command(c.entry.id)} : std::vector<json>{});
      EXPECT_EQ(state.dismissed_issue.has_value(), !allowed);
    }
  }

  // Never while the receiver is busy with a link.
  const auto entry = device("usb:1", false, true, false, disconnected);
  // The three rounds set one obstacle each: 0 an existing connection, 1 a USB probe, 2 another
  // pending device. The entry itself would allow both actions, as the first row of the table
  // shows.
  for (int busy = 0; busy < 3; ++busy) {
    state.status = idle_status();
    state.status->discovered_devices = {entry};
    state.status->connected = busy == 0;
    state.status->usb_probing = busy == 1;
    if (busy == 2)
      state.status->pending_device = "wifi:other";
    for (const char* action : {"pair", "reconnect"})
      ASSERT_TRUE(act(action, json{{"id", token(entry.id)}}));
    EXPECT_EQ(take_requests(), std::vector<json>{}) << busy;
  }
}

TEST_F(BackendTest, ATokenOfAnotherRevisionOrTheRealIdentifierMatchesNothing) {
  state.status = idle_status();
  state.status->discovered_devices = {device("wifi:abc")};
  // Made for revision 6 while the status is at 7, like the token of a page that has not been
  // redrawn yet.
  const auto old_token = tokens.token(6, "wifi:abc");
  for (const auto& id : {old_token, std::string("wifi:abc"), std::string()}) {
    auto outcome = act("pair", json{{"id", id}});
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->diagnostics);
  }
  EXPECT_EQ(take_requests(), std::vector<json>{});
  // The current token does find the device, so the refusals above come from the identifiers and
  // not from the list of devices.
  EXPECT_EQ(find_device_by_token(*state.status, token("wifi:abc"), services), "wifi:abc");
}

TEST_F(BackendTest, ReceiverActionsWriteOneRequestOnlyWhenTheirRuleHolds) {
  // 64 characters, the full length for an attempt. The shorter "attempt-1" is enough before
  // confirmation, but cancelling after it requires the full length.
  const std::string attempt(64, 'a');
  struct Case {
    const char* name;
    std::function<void(SettingsStatusSnapshot&)> status;
    std::string action;
    std::string id; // "token:<real id>" names a device by its token
    std::optional<json> command;
  };
  // For connection actions the id is the revision as text and is matched strictly: "7" is
  // accepted, while "07" is refused although it reads as the same number. A row without a command
  // expects that nothing is written.
  const std::vector<Case> cases = {
      {"cancel the iPad being connected", [](auto& s) { s.pending_device = "wifi:abc"; }, "cancelPending",
       "token:wifi:abc", json{{"CancelPending", {{"id", "wifi:abc"}, {"connection_revision", 7}}}}},
      {"cancel while connected", [](auto& s) { s.pending_device = "wifi:abc", s.connected = true; }, "cancelPending",
       "token:wifi:abc", std::nullopt},
      {"forget the link over Wi-Fi", [](auto& s) { s.connected = true, s.transport = "Wi-Fi"; }, "forgetConnected", "7",
       json{{"ForgetForRevision", {{"connection_revision", 7}}}}},
      {"forget the link over Bluetooth", [](auto& s) { s.connected = true, s.transport = "Bluetooth"; },
       "forgetConnected", "7", json{{"ForgetForRevision", {{"connection_revision", 7}}}}},
      {"forget the link over USB", [](auto& s) { s.connected = true, s.transport = "USB"; }, "forgetConnected", "7",
       std::nullopt},
      {"forget another revision's link", [](auto& s) { s.connected = true, s.transport = "Wi-Fi"; }, "forgetConnected",
       "07", std::nullopt},
      {"disconnect", [](auto& s) { s.connected = true; }, "disconnect", "7",
       json{{"DisconnectForRevision", {{"connection_revision", 7}}}}},
      {"disconnect another revision", [](auto& s) { s.connected = true; }, "disconnect", "6", std::nullopt},
      {"disconnect while not connected", [](auto&) {}, "disconnect", "7", std::nullopt},
      {"confirm", [](auto& s) { s.pairing_attempt_id = "attempt-1"; }, "confirm", "attempt-1",
       json{{"ConfirmPairingForAttempt", {{"attempt_id", "attempt-1"}}}}},
      {"confirm another attempt", [](auto& s) { s.pairing_attempt_id = "attempt-1"; }, "confirm", "attempt-2",
       std::nullopt},
      {"confirm once confirmed on Windows",
       [&](auto& s) { s.pairing_attempt_id = attempt, s.pairing_confirmed_on_windows = true; }, "confirm", attempt,
       std::nullopt},
      {"cancel", [](auto& s) { s.pairing_attempt_id = "attempt-1"; }, "cancel", "attempt-1",
       json{{"CancelPairingForAttempt", {{"attempt_id", "attempt-1"}}}}},
      {"cancel a short id once confirmed",
       [](auto& s) { s.pairing_attempt_id = "attempt-1", s.pairing_confirmed_on_windows = true; }, "cancel",
       "attempt-1", std::nullopt},
      {"cancel the full id once confirmed",
       [&](auto& s) { s.pairing_attempt_id = attempt, s.pairing_confirmed_on_windows = true; }, "cancel", attempt,
       json{{"CancelPairingForAttempt", {{"attempt_id", attempt}}}}},
      {"retry", [](auto&) {}, "retry", "", json{{"RetryTransportsForRevision", {{"connection_revision", 7}}}}},
      {"refresh", [](auto& s) { s.discovered_devices = {device("usb:1", false, true)}; }, "refreshDiscovery", "",
       json{{"RefreshDiscoveryForRevision", {{"connection_revision", 7}}}}},
      {"refresh with a wireless iPad found", [](auto& s) { s.discovered_devices = {device("wifi:abc")}; },
       "refreshDiscovery", "", std::nullopt},
      {"refresh while pairing", [](auto& s) { s.state = "pairing"; }, "refreshDiscovery", "", std::nullopt},
      {"refresh while handshaking", [](auto& s) { s.state = "handshaking"; }, "refreshDiscovery", "", std::nullopt},
      {"refresh with an attempt", [](auto& s) { s.pairing_attempt_id = "a"; }, "refreshDiscovery", "", std::nullopt},
      {"rescan", [](auto&) {}, "rescan", "", json("Rescan")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state = BackendState{};
    state.status = idle_status();
    c.status(*state.status);
    state.dismissed_issue = 7;
    state.forget_notice = true;
    std::string id = c.id;
    // "token:wifi:abc" loses its first six characters and becomes the token of "wifi:abc". This
    // must happen after the status is set, because the token depends on its revision.
    if (id.starts_with("token:"))
      id = token(id.substr(6));
    ASSERT_TRUE(act(c.action, json{{"id", id}}));
    EXPECT_EQ(take_requests(), c.command ? std::vector<json>{*c.command} : std::vector<json>{});
    // Among these actions only a retry or a forgotten connection that was really requested brings
    // a dismissed issue back into view.
    EXPECT_EQ(state.dismissed_issue.has_value(),
              !(c.command && c.action == "retry") && !(c.command && c.action == "forgetConnected"));
    // The notice about a forgotten iPad goes away only when a disconnect or a forgotten connection
    // was written; a refused one leaves it standing.
    EXPECT_EQ(state.forget_notice, !(c.command && (c.action == "disconnect" || c.action == "forgetConnected")));
  }

  // Rescan needs no status.
  state = BackendState{};
  ASSERT_TRUE(act("rescan", json::object()));
  EXPECT_EQ(take_requests(), (std::vector<json>{json("Rescan")}));
}

TEST_F(BackendTest, OnlyRescanAndADiscoveryRefreshWakeTheReceiver) {
  testing::WindowStandIn receiver(settings::receiver_listener_window_class);
  state.status = idle_status();
  state.status->connected = true;
  // All three use the connected status: "7" is the current revision, which the disconnect needs,
  // while retry and rescan do not depend on the id.
  for (const char* action : {"retry", "rescan", "disconnect"})
    ASSERT_TRUE(act(action, json{{"id", "7"}}));
  state.status->connected = false;
  ASSERT_TRUE(act("refreshDiscovery", json::object()));
  EXPECT_EQ(take_requests().size(), 4u);
  // Asking for three messages gives an unwanted third one 200 ms to appear. Two are expected from
  // four requests, one for the rescan and one for the refresh.
  EXPECT_EQ(receiver.received(3, 200ms), 2u);
  for (const auto& message : receiver.messages())
    EXPECT_EQ(message[0], settings::receiver_control_message);
}

TEST_F(BackendTest, UnusablePayloadsAndMissingStatusChangeNothing) {
  // The status is filled so that several of these actions would go through with a proper id, which
  // leaves the payload or the action's name as the reason for the refusal.
  state.status = idle_status();
  state.status->connected = true;
  state.status->transport = "Wi-Fi";
  state.status->paired_devices = {device("wifi:abc", true)};
  state.status->pairing_attempt_id = "a";
  state.dismissed_issue = 3;
  // Action names are case-sensitive, so "Pair" fails even with a valid token. An id must be a
  // string inside an object: the number 7, an array, null or a bare string are ignored without an
  // error.
  for (const auto& [action, payload] : std::vector<std::pair<std::string, json>>{
           {"Pair", json{{"id", token("wifi:abc")}}},
           {"unknown", json{{"id", "7"}}},
           {"pair", json::object()},
           {"forget", json::object()},
           {"disconnect", json{{"id", 7}}},
           {"confirm", json{{"id", json::array({"a"})}}},
           {"cancel", json(nullptr)},
           {"forgetConnected", json("7")},
       }) {
    SCOPED_TRACE(action + " " + payload.dump());
    auto outcome = act(action, payload);
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->diagnostics);
    EXPECT_FALSE(outcome->run_update_dialog);
  }
  EXPECT_EQ(take_requests(), std::vector<json>{});
  EXPECT_EQ(state.dismissed_issue, 3u);
  EXPECT_FALSE(state.pending_forget);

  state.status.reset();
  for (const char* action : {"pair", "reconnect", "cancelPending", "forget", "forgetConnected", "disconnect", "confirm",
                             "cancel", "retry", "refreshDiscovery"})
    ASSERT_TRUE(act(action, json{{"id", "7"}}));
  EXPECT_EQ(take_requests(), std::vector<json>{});
  // Dismissing works without a status too, but there is no revision to remember then, so the 3
  // from above gives way to an empty value.
  ASSERT_TRUE(act("dismissIssue", json::object()));
  EXPECT_FALSE(state.dismissed_issue);
}

// Both iPads stay paired in the answer, so a test can go on to forget the second one after the
// first has been settled.
SettingsStatusSnapshot answered(const records::RequestTime& request, std::optional<std::string> error) {
  auto status = idle_status();
  status.paired_devices = {device("wifi:abc", true), device("wifi:def", true)};
  status.forget_result = settings::ForgetResult{request, std::move(error)};
  return status;
}

TEST_F(BackendTest, AForgetIsWrittenOnceAndSettledByTheReceiversAnswerOrItsSilence) {
  testing::WindowStandIn receiver(settings::receiver_listener_window_class);
  state.status = idle_status();
  state.status->paired_devices = {device("wifi:abc", true), device("wifi:def", true)};
  state.forget_notice = true;
  ASSERT_TRUE(act("forget", json{{"id", token("wifi:abc")}}));
  ASSERT_TRUE(act("forget", json{{"id", token("wifi:def")}})); // one is still waiting
  // Only the first of the two requests is written. While an answer is outstanding, a second one is
  // dropped without an error and not queued.
  EXPECT_EQ(take_requests(), (std::vector<json>{json{{"ForgetDevice", {{"endpoint", "wifi:abc"}}}}}));
  // Forgetting does not wake the receiver; the request simply waits in the folder.
  EXPECT_EQ(receiver.received(1, 50ms), 0u);
  ASSERT_TRUE(state.pending_forget);
  EXPECT_FALSE(state.forget_notice);
  // Copied, because settling the request empties pending_forget while the time is still needed to
  // build answers.
  const auto request = state.pending_forget->request;

  // An answer to some other request settles nothing; the real one sets the notice.
  auto other = request;
  // Differs from the real request in the performance counter alone, so the comparison must cover
  // that part of the time as well.
  other.performance_counter = other.performance_counter.value_or(0) + 1;
  EXPECT_EQ(apply_status(state, services, answered(other, std::nullopt)), std::nullopt);
  ASSERT_TRUE(state.pending_forget);
  EXPECT_EQ(apply_status(state, services, answered(request, std::nullopt)), std::nullopt);
  EXPECT_FALSE(state.pending_forget);
  EXPECT_TRUE(state.forget_notice);

  // The receiver's error comes back as the receiver wrote it.
  ASSERT_TRUE(act("forget", json{{"id", token("wifi:def")}}));
  ASSERT_TRUE(state.pending_forget);
  // The error is returned for display exactly as received, markup included; whoever shows it has
  // to treat it as plain text.
  EXPECT_EQ(apply_status(state, services, answered(state.pending_forget->request, "<b>not paired</b>")),
            "<b>not paired</b>");
  EXPECT_FALSE(state.forget_notice);
  EXPECT_FALSE(state.pending_forget);

  // Silence: still waiting at 10 s, given up on the first reading after that, record or none.
  state.status->paired_devices = {device("wifi:def", true)};
  ASSERT_TRUE(act("forget", json{{"id", token("wifi:def")}}));
  take_requests();
  // Exactly 10 s is still within the limit, so the comparison must be "longer than". The extra
  // millisecond below crosses it.
  clock.advance(10s);
  EXPECT_EQ(apply_status(state, services, idle_status()), std::nullopt);
  ASSERT_TRUE(state.pending_forget);
  clock.advance(1ms);
  // The time limit is checked even when the reading holds no status, so a receiver that has gone
  // away cannot leave the request pending for good.
  EXPECT_EQ(apply_status(state, services, std::nullopt), "The receiver did not confirm that the iPad was forgotten.");
  EXPECT_FALSE(state.pending_forget);
}

TEST_F(BackendTest, TheForgetTimeOutAndTheSupportLinkSpeakTheUsersLanguage) {
  use_the_users_language();
  auto check = [&](const char* locale, std::string_view timeout, std::string_view subject) {
    // The check runs in a forked child, so the chosen language, the advanced clock and the changed
    // state end with it, and the second locale starts from an untouched fixture. A result of 0
    // means that the check held.
    return testing::forked_check([&] {
      testing::use_only_lang(locale);
      state.pending_forget = PendingForget{records::RequestTime{1, 2}, clock.steady_now()};
      // One second past the 10 s limit, so the next reading gives up and returns the text to
      // compare.
      clock.advance(11s);
      return apply_status(state, services, std::nullopt) == timeout && act("support", json::object()) &&
             opened.back().starts_with("mailto:") && opened.back().ends_with(subject);
    });
  };
  EXPECT_EQ(check("zh_CN.UTF-8", "接收端尚未确认已忘记此 iPad。", "?subject=Tessaline%20%E6%94%AF%E6%8C%81"), 0);
  EXPECT_EQ(
      check("en_US.UTF-8", "The receiver did not confirm that the iPad was forgotten.", "?subject=Tessaline%20Support"),
      0);
}

TEST_F(BackendTest, ForgetNeedsAPairedIpadThatIsNotBeingConnected) {
  struct Case {
    const char* name;
    std::function<void(SettingsStatusSnapshot&)> status;
    bool allowed;
  };
  // The transport matters only while connected: an iPad linked over Wi-Fi cannot be forgotten this
  // way, while over the cable it can. An iPad that is merely discovered has nothing to forget.
  const std::vector<Case> cases = {
      {"paired", [](auto&) {}, true},
      {"being connected", [](auto& s) { s.pending_device = "wifi:abc"; }, false},
      {"connected over Wi-Fi", [](auto& s) { s.connected = true, s.transport = "Wi-Fi"; }, false},
      {"connected over the cable", [](auto& s) { s.connected = true, s.transport = "USB"; }, true},
      {"only discovered", [](auto& s) { s.discovered_devices = s.paired_devices, s.paired_devices.clear(); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto status = idle_status();
    status.paired_devices = {device("wifi:abc", true)};
    c.status(status);
    EXPECT_EQ(can_forget_device(status, "wifi:abc"), c.allowed);
  }
}

TEST_F(BackendTest, CopyAndExportHandTheReportOnOrSayWhyNot) {
  const auto clipboard = session.root() / "clipboard.txt";
  testing::ScopedEnvironment clipboard_file("TESSALINE_CLIPBOARD", clipboard.string());
  auto copied = act("copy", json::object());
  ASSERT_TRUE(copied) << copied.error().message;
  EXPECT_EQ(copied->diagnostics, (json{{"result", "copied"}}));
  EXPECT_EQ(testing::read_bytes(clipboard), "Tessaline diagnostics\n");

  // The export path is still the fixture's cancel, and a cancelled export is a success that tells
  // the page nothing.
  auto cancelled = act("export", json::object());
  ASSERT_TRUE(cancelled);
  EXPECT_FALSE(cancelled->diagnostics);

  // The folder does not exist, so writing fails. That comes back as a successful action with an
  // "exportError" result and a detail for the page, and the export must not create the folder.
  export_path = std::optional(session.root() / "missing" / "Tessaline-Diagnostics.txt");
  auto failed = act("export", json::object());
  ASSERT_TRUE(failed);
  ASSERT_TRUE(failed->diagnostics);
  EXPECT_EQ((*failed->diagnostics)["result"], "exportError");
  EXPECT_FALSE((*failed->diagnostics)["detail"].get<std::string>().empty());
  EXPECT_FALSE(fs::exists(session.root() / "missing"));

  // The older content is longer than the report, so a write without truncation would leave its
  // tail in the file.
  const auto target = session.root() / "Tessaline-Diagnostics.txt";
  { std::ofstream(target) << "an older, longer report that must not show through"; }
  export_path = std::optional(target);
  auto saved = act("export", json::object());
  ASSERT_TRUE(saved);
  EXPECT_FALSE(saved->diagnostics);
  EXPECT_EQ(testing::read_bytes(target), "Tessaline diagnostics\n");

  // Unlike a failed write, a dialog that cannot be shown is an error of the action itself.
  export_path = fail("the dialog could not be shown");
  auto broken = act("export", json::object());
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message, "the dialog could not be shown");
}

TEST_F(BackendTest, OpenersHandOneFixedLinkEach) {
  // Two actions share the Bluetooth settings page; the others have a link of their own.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"firewall", "windowsdefender://network/"},
      {"mobileHotspot", "ms-settings:network-mobilehotspot"},
      {"bluetooth", "ms-settings:bluetooth"},
      {"bluetoothPrivacy", "ms-settings:bluetooth"},
      {"loginItems", "ms-settings:startupapps"},
      {"website", std::string(settings::product_website_link())},
      {"privacy", std::string(settings::privacy_link())},
      {"appleDevices", std::string(settings::apple_devices_store_link())},
      {"releases", std::string(settings::latest_release_link())},
  };
  for (const auto& [action, link] : cases) {
    ASSERT_TRUE(act(action, json::object())) << action;
    EXPECT_EQ(opened.back(), link) << action;
  }
  // With in-app updates unavailable, the releases action leads to the product website instead of
  // the latest release.
  updates_available = false;
  ASSERT_TRUE(act("releases", json::object()));
  EXPECT_EQ(opened.back(), settings::product_website_link());
  ASSERT_TRUE(act("support", json::object()));
  EXPECT_EQ(opened.back(), services.support_link());
  // Nine table rows plus the two calls above make eleven links, so no action opened more than one.
  EXPECT_EQ(opened.size(), cases.size() + 2);

  link_error = "no default app is configured for this link";
  auto failed = act("website", json::object());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "no default app is configured for this link");
  EXPECT_EQ(take_requests(), std::vector<json>{});
}

TEST_F(BackendTest, UpdateActionsGoToTheUpdateFlowOnlyInTheirStates) {
  struct Case {
    const char* action;
    SettingsUpdateState update;
    bool dialog;
  };
  // A check goes to the update flow from idle and from a running download alike. Installing needs
  // an update that is available or ready, and cancelling needs a download in progress.
  const std::vector<Case> cases = {
      {"check", UpdateIdle{}, true},
      {"check", UpdateDownloading{"0.4.0", nullptr}, true},
      {"installUpdate", UpdateAvailable{"0.4.0"}, true},
      {"installUpdate", UpdateReadyToInstall{}, true},
      {"installUpdate", UpdateIdle{}, false},
      {"installUpdate", UpdateDownloading{"0.4.0", nullptr}, false},
      {"cancelUpdate", UpdateDownloading{"0.4.0", nullptr}, true},
      {"cancelUpdate", UpdateAvailable{"0.4.0"}, false},
  };
  for (const auto& c : cases) {
    state.update_state = c.update;
    auto outcome = act(c.action, json::object());
    ASSERT_TRUE(outcome);
    // An action that does not fit the state is a success without a dialog, not an error.
    EXPECT_EQ(outcome->run_update_dialog, c.dialog) << c.action << " in state " << c.update.index();
  }
}

protocol::DeviceInfo model(std::string identifier) {
  protocol::DeviceInfo info;
  info.model_identifier = std::move(identifier);
  return info;
}

TEST_F(BackendTest, TheTabletOutlineFollowsTheIpadsModelAndSurface) {
  struct Case {
    const char* model;
    std::optional<settings::SurfaceSize> surface;
    TabletGeometry expected;
  };
  // The iPad mini 6 keeps its own ratio even for a 1000x1000 surface. The iPad 7 takes the longer
  // side over the shorter, so 1080x810 gives 4/3 and 810x1215 gives 1.5 whichever way it is held.
  // A zero or NaN side cannot give a ratio and falls back to 4/3.
  const std::vector<Case> cases = {
      {"iPad14,1", settings::SurfaceSize{1000, 1000}, {"iPad mini 6", 1.5228494623655915, 0.083, 0.18}},
      {"iPad14,1", std::nullopt, {"iPad mini 6", 1.5228494623655915, 0.083, 0.18}},
      {"iPad7,11", settings::SurfaceSize{1080, 810}, {"iPad 7", 4.0 / 3.0, 0.13, 0.025}},
      {"iPad7,11", settings::SurfaceSize{810, 1215}, {"iPad 7", 1.5, 0.13, 0.025}},
      {"iPad7,11", settings::SurfaceSize{0, 810}, {"iPad 7", 4.0 / 3.0, 0.13, 0.025}},
      {"iPad7,11", settings::SurfaceSize{std::nan(""), 810}, {"iPad 7", 4.0 / 3.0, 0.13, 0.025}},
      {"iPad13,18", std::nullopt, {records::device_display_label("iPad13,18"), 4.0 / 3.0, 0.06, 0.11}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    // Starts afresh so that an outline left from the row before cannot pass for this one's result.
    state = BackendState{};
    auto status = idle_status();
    status.device_info = model(c.model);
    status.surface_size = c.surface;
    (void)apply_status(state, services, status);
    EXPECT_EQ(state.tablet_geometry, c.expected);
  }

  // A status that says nothing about the iPad leaves the outline as it was.
  (void)apply_status(state, services, idle_status());
  // The last row's outline is still in place, so a status without device details does not reset it
  // to the default compared below.
  EXPECT_EQ(state.tablet_geometry, cases.back().expected);
  EXPECT_EQ(BackendState{}.tablet_geometry, (TabletGeometry{"iPad", 4.0 / 3.0, 0.06, 0.11}));
}

records::PublishedUpdateState available(std::string version) {
  return records::PublishedUpdateState{
      records::AvailableUpdateState{1, {std::move(version), "https://example.invalid/u"}}};
}

TEST_F(BackendTest, TheReceiversUpdateResultFollowsOnlyAnIdleFlow) {
  auto with_update = [](std::optional<records::PublishedUpdateState> published) {
    auto status = idle_status();
    status.update_state = std::move(published);
    return status;
  };
  (void)apply_status(state, services, with_update(available("0.4.0")));
  ASSERT_TRUE(std::holds_alternative<UpdateAvailable>(state.update_state));
  EXPECT_EQ(std::get<UpdateAvailable>(state.update_state).version, "0.4.0");
  (void)apply_status(state, services, with_update(records::PublishedUpdateState{records::CurrentUpdateState{2}}));
  EXPECT_TRUE(std::holds_alternative<UpdateUpToDate>(state.update_state));

  // In these states the flow belongs to the user's own check, download or installation, and a
  // record published by the receiver must not interrupt it.
  const std::vector<SettingsUpdateState> busy = {UpdateChecking{}, UpdateDownloading{"0.4.0", nullptr},
                                                 UpdateReadyToInstall{}, UpdateFailed{"offline"}, UpdateInstalling{}};
  for (const auto& flow : busy) {
    state = BackendState{};
    state.update_state = flow;
    (void)apply_status(state, services, with_update(available("0.5.0")));
    // Comparing the index shows only that the kind of state is the same, which is enough because
    // the published record would have led to UpdateAvailable.
    EXPECT_EQ(state.update_state.index(), flow.index());
    // The record is remembered even though the flow ignored it.
    EXPECT_EQ(state.published_update, available("0.5.0"));
  }

  // The same record again changes nothing, even after the flow moved on.
  state = BackendState{};
  (void)apply_status(state, services, with_update(available("0.4.0")));
  // Stands for a flow that has returned to idle. Since the record equals the one already
  // remembered, it is not applied again; otherwise the offer would come back with each status
  // reading.
  state.update_state = UpdateIdle{};
  (void)apply_status(state, services, with_update(available("0.4.0")));
  EXPECT_TRUE(std::holds_alternative<UpdateIdle>(state.update_state));
}

TEST_F(BackendTest, EveryStatusReloadsTheConfigurationButABrokenFileKeepsBothCopies) {
  // The folder has to exist before the file can be written. The braces around the streams below
  // close them, so the text is on disk before the configuration is read.
  fs::create_directories(data());
  { std::ofstream(data() / "config.toml") << "gamma = 1.5\n"; }
  (void)apply_status(state, services, std::nullopt);
  // The reload happens although the reading holds no status, and it reaches both the saved copy
  // and the one on view.
  EXPECT_FLOAT_EQ(state.saved_config.gamma, 1.5f);
  EXPECT_FLOAT_EQ(state.config_view.gamma, 1.5f);

  { std::ofstream(data() / "config.toml") << "gamma = [\n"; }
  (void)apply_status(state, services, idle_status());
  EXPECT_FLOAT_EQ(state.saved_config.gamma, 1.5f);
  EXPECT_FLOAT_EQ(state.config_view.gamma, 1.5f);
  // A configuration that cannot be parsed does not hold up the status that came with the same
  // reading.
  EXPECT_TRUE(state.status);
}

TEST_F(BackendTest, StartUpLoadsShortcutsAndKeepsAnUnreadableFileAsItIs) {
  const auto shortcuts = data() / "pencil-shortcuts.json";

  // Nothing has been written yet, so this start meets a missing file. That counts as a normal
  // first start, without a warning or a failure mark.
  auto fresh = init_backend(services);
  EXPECT_FALSE(fresh.pencil_load_failed);
  EXPECT_TRUE(fs::exists(shortcuts)) << "a missing file is written with the defaults";
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(fresh.pencil_revision, 0u);
  EXPECT_TRUE(std::holds_alternative<UpdateIdle>(fresh.update_state));
  EXPECT_EQ(fresh.tablet_geometry, TabletGeometry{});

  // JSON cut off in the middle, as an interrupted write might leave it.
  const std::string broken = "{\"version\": 2, \"apps\": [";
  { std::ofstream(shortcuts) << broken; }
  auto started = init_backend(services);
  EXPECT_TRUE(started.pencil_load_failed);
  // The program runs on with default shortcuts in memory, and pencil_load_failed records that they
  // did not come from the file.
  EXPECT_EQ(started.pencil_shortcuts, services.default_shortcuts("RightClick", "ToggleEraser"));
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("[settings] Pencil shortcuts could not be loaded: ")) << warnings[0];
  // The file keeps its exact bytes. Writing the defaults here, as for a missing file, would
  // destroy whatever shortcuts can still be recovered from it.
  EXPECT_EQ(testing::read_bytes(shortcuts), broken);
}

TEST_F(BackendTest, StartUpKeepsOnlyAFreshStatus) {
  services.read_fresh_status = [] { return read_fresh_status(); };
  fs::create_directories(data());
  auto write_status = [&](std::int64_t age_ms) {
    // Ages count back from the system clock, not from the fixture's manual one, which the reader
    // is not given. The tested ages of 9 s and 11 s leave room for a slow run before the fresh
    // status turns stale.
    const auto written = system_clock().unix_millis() - age_ms;
    // The records type must be named in full, because the plain name stands for the settings type
    // in this file.
    records::SettingsStatusSnapshot status; // as the receiver writes it
    status.updated_at_unix_ms = static_cast<std::uint64_t>(written);
    status.connection_revision = 7;
    std::ofstream(data() / "status.json") << records::serialize_status_snapshot(status);
  };
  write_status(9000);
  EXPECT_TRUE(init_backend(services).status);
  write_status(11000);
  EXPECT_FALSE(init_backend(services).status);
}

TEST_F(BackendTest, TheBackendTakesTheNewestReadingOutOfThePollsSlot) {
  // The slot is shared: the test fills it as the poll would, and the backend empties it in
  // apply_status.
  auto slot = std::make_shared<StatusSlot>();
  NativeBackendServices native;
  native.backend = services;
  NativeBackend backend(native, slot, BackendState{});
  // The sender's poster accepts each message and drops it, since no window is there to be woken.
  UiState ui{.backend = nullptr,
             .sender = make_ui_event_channel([](const platform::WindowMessage&) { return true; }).first,
             .last_snapshot = nullptr,
             .webview = nullptr,
             .last_wallpaper_display = std::nullopt,
             .show_error_box = {}};
  auto first = idle_status();
  auto second = idle_status();
  second.connection_revision = 8;
  slot->deposit(first);
  // Replaces the first reading before it was taken; the slot holds one reading and is not a queue.
  slot->deposit(second);
  ASSERT_TRUE(backend.apply_status(ui));
  ASSERT_TRUE(backend.state().status);
  EXPECT_EQ(backend.state().status->connection_revision, 8u);
  ASSERT_TRUE(backend.apply_status(ui)); // nothing new: the state stays
  EXPECT_TRUE(backend.state().status);
  // Depositing "no status" is itself a reading and clears the state, whereas the empty slot just
  // before left it alone. The two cases must stay distinct, or a stopped receiver would go on
  // being shown.
  slot->deposit(std::nullopt);
  ASSERT_TRUE(backend.apply_status(ui));
  EXPECT_FALSE(backend.state().status);
}

} // namespace
} // namespace tessaline::settings_app
