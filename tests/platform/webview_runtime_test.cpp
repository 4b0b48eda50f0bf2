/*
 * Runs the web view runtime against a small Python process that plays the browser host and
 * exchanges one JSON object per line with it over pipes. The fixture points the runtime at that
 * script and has it log what it receives, so commands can be checked in the log and events in the
 * callbacks. Handlers are registered before the navigation, because the script sends its events in
 * answer to it. Commands and events cross between processes, so the main test polls for the
 * expected counts before comparing. Two shorter tests cover a host that reports a failure and one
 * that does not exist.
 */
#include <chrono>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "platform/webview_runtime.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::platform {
namespace {

// A browser host in a few lines of Python: it writes every line it gets to a log, answers `start`, and on
// `navigate` plays the events a browser would give.
constexpr std::string_view fake_host = R"(import json, os, sys
log = open(os.environ['FAKE_HOST_LOG'], 'a')
def say(**message):
    print(json.dumps(message), flush=True)
for line in sys.stdin:
    log.write(line)
    log.flush()
    message = json.loads(line)
    if message['type'] == 'start':
        if os.environ.get('FAKE_HOST_FAIL'):
            say(type='failed', message='no browser here')
            sys.exit(1)
        say(type='started')
    elif message['type'] == 'navigate':
        say(type='navigationStarting', id=7, uri=message['uri'])
        say(type='navigationStarting', id=8, uri='https://example.com/')
        say(type='newWindowRequested', id=9, uri='about:blank')
        say(type='webMessage', source=message['uri'], json='{"version":1}')
        say(type='navigationCompleted', isSuccess=False)
)";

struct RuntimeFixture : ::testing::Test {
  testing::ScratchFolder scratch;
  std::filesystem::path log = scratch.path() / "host.log";
  // Optional because the values are set in SetUp, once the script is written. Both are declared
  // after the scratch folder, so they end before the folder does.
  std::optional<testing::ScopedEnvironment> command;
  std::optional<testing::ScopedEnvironment> log_variable;

  void SetUp() override {
    const auto script = scratch.path() / "fake_host.py";
    // The temporary stream is closed at the end of this statement, so the script is complete
    // before a host is started from it.
    std::ofstream(script) << fake_host;
    command.emplace("TESSALINE_WEBVIEW_HOST", "python3 " + script.string());
    log_variable.emplace("FAKE_HOST_LOG", log.string());
  }

  // Reads the log from the start at each call. Before the host has created it, the stream fails to
  // open and the result is empty, which lets callers poll from the beginning.
  std::vector<nlohmann::json> host_lines() {
    std::vector<nlohmann::json> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
      lines.push_back(nlohmann::json::parse(line));
    return lines;
  }

  // Tries up to 400 times with 10 ms between, so it gives up after about four seconds of waiting
  // and returns as soon as the check holds.
  template <typename Check> bool eventually(Check check) {
    for (int i = 0; i < 400; ++i) {
      if (check())
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

TEST_F(RuntimeFixture, CarriesTheGuardsMessagesAndCompletionOverTheHostsPipes) {
  auto environment = create_webview_environment(scratch.path() / "WebView2");
  ASSERT_TRUE(environment) << environment.error().message;
  const std::string origin = (*environment)->page_origin();
  EXPECT_TRUE(std::regex_match(origin, std::regex(R"(http://127\.0\.0\.1:[0-9]+/[0-9a-f]{64})"))) << origin;
  auto controller = (*environment)->create_controller({1});
  ASSERT_TRUE(controller);
  WebView& view = (*controller)->web_view();

  std::mutex mutex;
  std::vector<std::string> seen;
  // Callbacks run outside the test's own flow, so entries are added under the mutex that the
  // polling below also takes.
  auto note = [&](std::string line) {
    std::lock_guard lock(mutex);
    seen.push_back(std::move(line));
  };
  const std::string page = origin + "/index.html";
  ASSERT_TRUE(view.add_web_resource_requested_filter_with_request_source_kinds(origin + "/*", WebResourceContext::all,
                                                                               web_resource_request_source_kinds_all));
  // The script does not fetch anything, so this handler stays quiet until the direct HTTP request
  // near the end.
  ASSERT_TRUE(view.add_web_resource_requested([&](std::string_view uri) {
    note("resource " + std::string(uri));
    return WebResourceResponse{200, "OK", "Content-Type: text/html; charset=utf-8\r\nCache-Control: no-store", "hi"};
  }));
  ASSERT_TRUE(view.add_navigation_starting([&](std::string_view uri) { return uri != page; }));
  ASSERT_TRUE(view.add_new_window_requested([](std::string_view) { return true; }));
  ASSERT_TRUE(view.add_web_message_received([&](std::string_view source, std::string_view json) {
    note("message " + std::string(source) + " " + std::string(json));
  }));
  // The script reports isSuccess as false, so "failed" is the entry expected here; it shows that
  // the flag is carried through.
  ASSERT_TRUE(view.add_navigation_completed([&](bool success) { note(success ? "completed" : "failed"); }));
  ASSERT_TRUE(view.add_script_to_execute_on_document_created("window.x = 1;"));
  ASSERT_TRUE((*controller)->put_bounds({0, 0, 900, 600}));
  ASSERT_TRUE(view.put_preferred_color_scheme(WebViewColorScheme::dark));
  // Sets off five events in the script. Two navigations and a new window each need a decision sent
  // back, while the web message and the completion need no answer.
  ASSERT_TRUE(view.navigate(page));
  ASSERT_TRUE(view.post_web_message_as_json(R"({"version":1,"event":"e","data":null})"));

  // Nine lines are five commands up to the navigation, three decisions and one post. Registering
  // handlers and the resource filter adds no line.
  ASSERT_TRUE(eventually([&] { return host_lines().size() >= 9; }));
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return seen.size() >= 2;
  }));
  {
    std::lock_guard lock(mutex);
    // The message comes before the completion, in the order the script wrote them.
    EXPECT_EQ(seen, (std::vector<std::string>{"message " + page + R"( {"version":1})", "failed"}));
  }
  const auto lines = host_lines();
  // The first five lines have a fixed order, since the test made those calls one after another
  // before any event could call for an answer.
  EXPECT_EQ(lines[0], (nlohmann::json{{"type", "start"}, {"userDataFolder", (scratch.path() / "WebView2").string()}}));
  EXPECT_EQ(lines[1], (nlohmann::json{{"type", "addScript"}, {"script", "window.x = 1;"}}));
  EXPECT_EQ(lines[2], (nlohmann::json{{"type", "bounds"}, {"x", 0}, {"y", 0}, {"width", 900}, {"height", 600}}));
  EXPECT_EQ(lines[3], (nlohmann::json{{"type", "theme"}, {"scheme", "dark"}}));
  EXPECT_EQ(lines[4], (nlohmann::json{{"type", "navigate"}, {"uri", page}}));
  // The host may ask about the navigation before the post is written, so the guards' answers and the post share
  // the rest of the lines in either order; the answers keep theirs.
  const nlohmann::json post{{"type", "post"}, {"json", R"({"version":1,"event":"e","data":null})"}};
  std::vector<nlohmann::json> decisions;
  int posts = 0;
  // Starts after the five fixed lines and takes the post out wherever it landed, which leaves the
  // decisions in their own order.
  for (auto line = lines.begin() + 5; line != lines.end(); ++line) {
    if (*line == post)
      ++posts;
    else
      decisions.push_back(*line);
  }
  EXPECT_EQ(posts, 1);
  EXPECT_EQ(decisions, (std::vector<nlohmann::json>{
                           {{"type", "navigationDecision"}, {"id", 7}, {"cancel", false}},
                           {{"type", "navigationDecision"}, {"id", 8}, {"cancel", true}},
                           {{"type", "newWindowDecision"}, {"id", 9}, {"handled", true}},
                       }));

  // The page's assets come through the resource handler, under the secret only.
  httplib::Client client("127.0.0.1", std::stoi(origin.substr(17, origin.find('/', 17) - 17)));
  auto asset = client.Get((origin.substr(origin.rfind('/')) + "/index.html").c_str());
  ASSERT_TRUE(asset);
  EXPECT_EQ(asset->status, 200);
  EXPECT_EQ(asset->body, "hi");
  EXPECT_EQ(asset->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(client.Get("/index.html")->status, 404);
  // Taken after the requests have returned: the resource handler locks the same mutex, so holding
  // it during a request would block the answer.
  std::lock_guard lock(mutex);
  // Still the last entry after the request without the secret, so that one did not reach the
  // handler.
  EXPECT_EQ(seen.back(), "resource " + page);
}

TEST_F(RuntimeFixture, AHostThatCannotStartTheBrowserFailsTheStartWithItsReason) {
  // Makes the script answer `start` with a `failed` message and exit, instead of reporting that it
  // started.
  testing::ScopedEnvironment failing("FAKE_HOST_FAIL", "1");
  auto environment = create_webview_environment(scratch.path() / "WebView2");
  ASSERT_FALSE(environment);
  // The host's own text is kept after a fixed prefix, so the caller learns the cause and not just
  // that the start failed.
  EXPECT_EQ(environment.error().message, "the browser did not start: no browser here");
}

TEST_F(RuntimeFixture, AMissingHostFailsTheStart) {
  // Replaces the fixture's command for this test with a path inside the scratch folder where no
  // file was made.
  testing::ScopedEnvironment missing("TESSALINE_WEBVIEW_HOST", (scratch.path() / "no-such-host").string());
  auto environment = create_webview_environment(scratch.path() / "WebView2");
  ASSERT_FALSE(environment);
  // The wording is left open here; the start just has to fail with some reason.
  EXPECT_FALSE(environment.error().message.empty());
}

} // namespace
} // namespace tessaline::platform
