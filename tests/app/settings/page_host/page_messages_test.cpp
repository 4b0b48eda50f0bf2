/*
 * Feeds JSON text and a source address to the receiver and checks whether a window control, a page
 * message or nothing comes out. The receiver first depends on the source being the page itself,
 * then on the size and form of the text. Further tests look at the reading step alone, which is
 * more lenient about versions, at the text of events going the other way, and at the guard that
 * decides which navigations are cancelled.
 */
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "app/settings/page_host/page_guards.hpp"
#include "app/settings/page_host/page_messages.hpp"

namespace tessaline::settings {
namespace {

constexpr std::string_view page = "https://tessaline-settings.invalid/index.html";

enum class Outcome { dropped, window_control, page_message };

// One row of the table below. A dropped message leaves its action empty, so those rows omit it.
struct Case {
  const char* name;
  std::string source;
  std::string json;
  Outcome outcome;
  std::string action = {}; // the page message's action, or the window action's name
};

// Sets the action only for the two kinds of event that carry one. For a dropped message it stays
// as the caller passed it.
Outcome outcome_of(const std::optional<PageHostEvent>& event, std::string& action) {
  if (!event)
    return Outcome::dropped;
  if (const auto* window = std::get_if<WindowControlEvent>(&*event)) {
    action = window_action_name(window->action);
    return Outcome::window_control;
  }
  if (const auto* message = std::get_if<PageMessageEvent>(&*event)) {
    action = message->message.action;
    return Outcome::page_message;
  }
  // An event of another kind counts as dropped too, so a row expecting a message fails on it.
  return Outcome::dropped;
}

// A page message of exactly `size` bytes of JSON text.
std::string message_of_size(std::size_t size) {
  // The fixed parts take 51 bytes, so a size of 262144 gets 262093 filler characters. A size below
  // 51 would wrap around in the unsigned subtraction.
  const std::string head = R"({"version":1,"action":"ready","payload":{"pad":")";
  const std::string tail = R"("}})";
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

TEST(PageMessageReceiver, ReadsWhatThePageSendsByTheBridgeRules) {
  const std::string here(page);
  // The two kinds differ in strictness. A window control has exactly its two members, in either
  // order, while a page message may carry extra members but needs version, action and payload,
  // with no doubled action. The version must be the integer 1: 1.0, "1" and -1 are dropped. After
  // the object only white space may follow. The size limit is inclusive, so 262144 bytes pass and
  // 262145 do not.
  const Case cases[] = {
      {"another document", "https://tessaline-settings.invalid/app.js",
       R"({"version":1,"action":"ready","payload":{}})", Outcome::dropped},
      {"a prefix of the page", "https://tessaline-settings.invalid/index.htm",
       R"({"version":1,"action":"ready","payload":{}})", Outcome::dropped},
      {"at the limit", here, message_of_size(262144), Outcome::page_message, "ready"},
      {"one byte over", here, message_of_size(262145), Outcome::dropped},
      {"close", here, R"({"type":"windowControl","action":"close"})", Outcome::window_control, "close"},
      {"close, members swapped", here, R"({"action":"close","type":"windowControl"})", Outcome::window_control,
       "close"},
      {"every window action", here, R"({"type":"windowControl","action":"toggleMaximize"})", Outcome::window_control,
       "toggleMaximize"},
      {"start drag", here, R"({"type":"windowControl","action":"startDrag"})", Outcome::window_control, "startDrag"},
      {"capital Close", here, R"({"type":"windowControl","action":"Close"})", Outcome::dropped},
      {"another type", here, R"({"type":"window","action":"close"})", Outcome::dropped},
      {"a third member", here, R"({"type":"windowControl","action":"close","version":1})", Outcome::dropped},
      {"window action twice", here, R"({"type":"windowControl","action":"close","action":"close"})", Outcome::dropped},
      {"ready", here, R"({"version":1,"action":"ready","payload":{}})", Outcome::page_message, "ready"},
      {"version 2", here, R"({"version":2,"action":"ready","payload":{}})", Outcome::dropped},
      {"version 1.0", here, R"({"version":1.0,"action":"ready","payload":{}})", Outcome::dropped},
      {"version -1", here, R"({"version":-1,"action":"ready","payload":{}})", Outcome::dropped},
      {"version over 32 bits", here, R"({"version":4294967296,"action":"ready","payload":{}})", Outcome::dropped},
      {"version as text", here, R"({"version":"1","action":"ready","payload":{}})", Outcome::dropped},
      {"no payload", here, R"({"version":1,"action":"ready"})", Outcome::dropped},
      {"no action", here, R"({"version":1,"payload":{}})", Outcome::dropped},
      {"doubled action", here, R"({"version":1,"action":"ready","action":"pane","payload":{}})", Outcome::dropped},
      {"extra member", here, R"({"version":1,"action":"pane","payload":{"id":"touch"},"extra":[1,{"a":2}]})",
       Outcome::page_message, "pane"},
      {"payload of any kind", here, R"({"version":1,"action":"pane","payload":null})", Outcome::page_message, "pane"},
      {"trailing text", here, R"({"version":1,"action":"ready","payload":{}} x)", Outcome::dropped},
      {"a second value", here, R"({"version":1,"action":"ready","payload":{}}{})", Outcome::dropped},
      {"trailing white space", here, "{\"version\":1,\"action\":\"ready\",\"payload\":{}} \r\n\t ",
       Outcome::page_message, "ready"},
      {"not an object", here, R"([1,"ready",{}])", Outcome::dropped},
      {"broken payload", here, R"({"version":1,"action":"ready","payload":{"a":}})", Outcome::dropped},
  };
  for (const Case& c : cases) {
    // Fresh for each row, so that an action from the row before cannot make a dropped message look
    // wrong.
    std::string action;
    EXPECT_EQ(outcome_of(receive_web_message(page, c.source, c.json), action), c.outcome) << c.name;
    EXPECT_EQ(action, c.action) << c.name;
  }
}

TEST(PageMessageReceiver, KeepsThePayloadAsThePageSentIt) {
  const auto event = receive_web_message(
      page, page, R"({"payload":{"id":"touch","n":1,"f":1.0},"action":"pane","version":1,"version2":0})");
  ASSERT_TRUE(event);
  const auto& message = std::get<PageMessageEvent>(*event).message;
  EXPECT_EQ(message.version, 1u);
  EXPECT_EQ(message.payload.dump(), R"({"f":1.0,"id":"touch","n":1})");
}

// The reader takes the largest 32-bit value, 4294967295, as a version. Refusing other versions
// happens a step later, where version 0 gives the empty alternative.
TEST(PageMessageReader, ReadsVersionsOtherThanOneButTheReceiverDropsThem) {
  const auto message = read_page_message(R"({"version":4294967295,"action":"ready","payload":{}})");
  ASSERT_TRUE(message);
  EXPECT_EQ(message->version, 4294967295u);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(read_web_message(R"({"version":0,"action":"a","payload":1})")));
}

// The data may be any JSON value, here an object and a plain boolean. The order version, event,
// data is part of the text; a sorted nlohmann::json object would put data first.
TEST(PageEvent, IsWrittenCompactWithVersionEventAndData) {
  EXPECT_EQ(page_event_text("navigatePane", {{"pane", "touch"}}),
            R"({"version":1,"event":"navigatePane","data":{"pane":"touch"}})");
  EXPECT_EQ(page_event_text("windowMaximized", true), R"({"version":1,"event":"windowMaximized","data":true})");
}

// True means the navigation is stopped. The whole address is compared, so even the page with a
// query or fragment is stopped, as are its own script files when opened as documents.
TEST(PageGuards, OnlyThePageItselfMayLoad) {
  EXPECT_FALSE(navigation_cancelled(page, page));
  for (const char* uri : {"https://tessaline-settings.invalid/", "https://tessaline-settings.invalid/app.js",
                          "https://tessaline-settings.invalid/index.html?x=1",
                          "https://tessaline-settings.invalid/index.html#top", "https://example.com/", "about:blank"})
    EXPECT_TRUE(navigation_cancelled(page, uri)) << uri;
}

} // namespace
} // namespace tessaline::settings
