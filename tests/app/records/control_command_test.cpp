#include "app/records/control_command.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tessaline::records {
namespace {

Result<ControlCommand> read(std::string_view text) { return parse_json(text, read_control_command); }

// The message without its position, or "ok".
std::string verdict(std::string_view text) {
  auto command = read(text);
  if (command)
    return "ok";
  const std::string& message = command.error().message;
  return message.substr(0, message.rfind(" at line "));
}

const std::string all_names = "one of `SelectForRevision`, `CancelPending`, `DisconnectForRevision`, "
                              "`ForgetForRevision`, `DisconnectBluetooth`, `SelectBluetoothDevice`, "
                              "`RetryTransports`, `Rescan`, `RefreshDiscoveryForRevision`, "
                              "`RetryTransportsForRevision`, `ConfirmPairing`, `CancelPairing`, "
                              "`ConfirmPairingForAttempt`, `CancelPairingForAttempt`, `ForgetDevice`, "
                              "`PublishUpdateState`";

TEST(ControlCommand, RefusedFormsGiveTheirMessages) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", "EOF while parsing a value"},
      {"  ", "EOF while parsing a value"},
      {"7", "expected value"},
      {"[\"Rescan\"]", "expected value"},
      {"\"ForgetDevice\"", "invalid type: unit variant, expected struct variant"},
      {"\"rescan\"", "unknown variant `rescan`, expected " + all_names},
      {R"({"Rescan":null,"Rescan":null})", "expected value"},
      {R"({"Rescan":null,"ConfirmPairing":null})", "expected value"},
      {"{}", "expected value"},
      {"{1:null}", "key must be a string"},
      {R"({"Rescan" null})", "expected `:`"},
      {R"({"Rescan":null)", "EOF while parsing an object"},
      {R"({"Rescan":{}})", "invalid type: map, expected unit"},
      {R"({"SelectForRevision":["x"]})",
       "invalid length 1, expected struct variant ControlCommand::SelectForRevision with 2 elements"},
      {R"({"SelectForRevision":["x",1,2]})", "trailing characters"},
      {R"({"SelectForRevision":["x",1,]})", "trailing comma"},
      {R"({"SelectForRevision":{"id":"x"}})", "missing field `connection_revision`"},
      {R"({"SelectForRevision":{}})", "missing field `id`"},
      {R"({"SelectForRevision":{"id":"x","id":"y","connection_revision":1}})", "duplicate field `id`"},
      {R"({"SelectForRevision":null})",
       "invalid type: null, expected struct variant ControlCommand::SelectForRevision"},
      {R"({"DisconnectForRevision":[]})",
       "invalid length 0, expected struct variant ControlCommand::DisconnectForRevision with 1 element"},
      {R"({"DisconnectForRevision":{"connection_revision":1.0}})", "invalid type: floating point `1.0`, expected u64"},
      {R"({"DisconnectForRevision":{"connection_revision":-1}})", "invalid value: integer `-1`, expected u64"},
      {R"({"DisconnectForRevision":{"connection_revision":"1"}})", "invalid type: string \"1\", expected u64"},
      {R"({"DisconnectForRevision":{"connection_revision":18446744073709551616}})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {R"({"ForgetDevice":{"endpoint":7}})", "invalid type: integer `7`, expected a string"},
      {R"({"PublishUpdateState":{"state":"Current"}})", "invalid type: unit variant, expected struct variant"},
      {R"({"PublishUpdateState":{"state":{"Later":{}}}})",
       "unknown variant `Later`, expected `Current` or `Available`"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(verdict(c.text), c.expected) << c.text;
}

TEST(ControlCommand, ErrorsArePlacedWhereReadingStopped) {
  auto command = read("\n  \"rescan\"");
  ASSERT_FALSE(command);
  EXPECT_EQ(command.error().message, "unknown variant `rescan`, expected " + all_names + " at line 2 column 10");
}

TEST(ControlCommand, AcceptedFormsGiveTheCommand) {
  using namespace command;
  const records::PublishedUpdateState available{
      records::AvailableUpdateState{1700000000, {"0.4.0", "https://download.tessaline.test/a.msi"}}};
  struct Case {
    std::string text;
    ControlCommand expected;
  };
  const std::vector<Case> cases = {
      {"\"Rescan\"", Rescan{}},
      {" {\"Rescan\" : null} ", Rescan{}},
      {"\"ConfirmPairing\"", ConfirmPairing{}},
      {R"({"DisconnectBluetooth":null})", DisconnectBluetooth{}},
      {R"({"SelectForRevision":{"id":"pad","connection_revision":7}})", SelectForRevision{"pad", 7}},
      {R"({"SelectForRevision":{"connection_revision":7,"extra":[1,{"a":2}],"id":"pad"}})",
       SelectForRevision{"pad", 7}},
      {R"({"SelectForRevision":["pad",7]})", SelectForRevision{"pad", 7}},
      {R"({"CancelPending":["p\u00e9",18446744073709551615]})", CancelPending{"p\xc3\xa9", UINT64_MAX}},
      {R"({"DisconnectForRevision":{"connection_revision":0}})", DisconnectForRevision{0}},
      {R"({"ForgetForRevision":[3]})", ForgetForRevision{3}},
      {R"({"SelectBluetoothDevice":{"id":"AA:BB"}})", SelectBluetoothDevice{"AA:BB"}},
      {R"({"RefreshDiscoveryForRevision":{"connection_revision":4}})", RefreshDiscoveryForRevision{4}},
      {R"({"RetryTransportsForRevision":[5]})", RetryTransportsForRevision{5}},
      {R"({"ConfirmPairingForAttempt":{"attempt_id":"a1"}})", ConfirmPairingForAttempt{"a1"}},
      {R"({"CancelPairingForAttempt":["a2"]})", CancelPairingForAttempt{"a2"}},
      {R"({"ForgetDevice":{"endpoint":"wifi:x"}})", ForgetDevice{"wifi:x"}},
      {R"({"PublishUpdateState":{"state":{"Current":{"checked_at_unix_secs":9}}}})",
       PublishUpdateState{{records::CurrentUpdateState{9}}}},
      {R"({"PublishUpdateState":[{"Available":[1700000000,["0.4.0","https://download.tessaline.test/a.msi"]]}]})",
       PublishUpdateState{available}},
  };
  for (const auto& c : cases) {
    auto command = read(c.text);
    ASSERT_TRUE(command) << c.text << ": " << command.error().message;
    EXPECT_EQ(*command, c.expected) << c.text;
  }
}

TEST(ControlCommand, TheWrittenFormReadsBackToTheSameCommand) {
  using namespace command;
  const std::vector<std::pair<ControlCommand, std::string>> cases = {
      {Rescan{}, R"("Rescan")"},
      {SelectForRevision{"pad \"1\"", 7}, R"({"SelectForRevision":{"id":"pad \"1\"","connection_revision":7}})"},
      {DisconnectForRevision{12}, R"({"DisconnectForRevision":{"connection_revision":12}})"},
      {ForgetDevice{"wifi:x"}, R"({"ForgetDevice":{"endpoint":"wifi:x"}})"},
      {PublishUpdateState{{records::AvailableUpdateState{5, {"1.0.0", "https://u"}}}},
       R"({"PublishUpdateState":{"state":{"Available":{"checked_at_unix_secs":5,"update":{"version":"1.0.0",)"
       R"("download_url":"https://u"}}}}})"},
  };
  for (const auto& [command, text] : cases) {
    EXPECT_EQ(serialize_control_command(command), text);
    auto back = read(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(*back, command) << text;
  }
  for (std::size_t i = 0; i < control_command_names.size(); ++i) {
    ControlCommand command = [&] {
      ControlCommand made;
      [&]<std::size_t... I>(std::index_sequence<I...>) {
        ((i == I ? (made = ControlCommand{std::in_place_index<I>}, true) : false) || ...);
      }
      (std::make_index_sequence<std::variant_size_v<ControlCommand>>{});
      return made;
    }();
    EXPECT_EQ(control_command_name(command), control_command_names[i]);
    auto back = read(serialize_control_command(command));
    ASSERT_TRUE(back) << control_command_names[i];
    EXPECT_EQ(*back, command) << control_command_names[i];
  }
}

} // namespace
} // namespace tessaline::records
