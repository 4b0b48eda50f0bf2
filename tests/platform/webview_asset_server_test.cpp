/*
 * Sends real HTTP requests to the loopback server that supplies a page's resources. The fixture's
 * handler logs the address it is asked for and returns a fixed page, so a test can tell a request
 * that reached the handler from one refused earlier. The server's origin ends in a random path
 * segment, which the tests cut out to build both good and altered targets.
 */
#include <atomic>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "platform/linux/webview_asset_server.hpp"

namespace tessaline::platform::linux_os {
namespace {

struct AssetServerFixture : ::testing::Test {
  // Guards `asked`: the handler runs on a server thread while the test thread waits in its
  // request.
  std::mutex mutex;
  std::vector<std::string> asked;
  // Declared last so that it is destroyed first, while the mutex and the list used by its handler
  // still exist.
  std::unique_ptr<WebViewAssetServer> server;

  void SetUp() override {
    auto started = WebViewAssetServer::start(crypto::system_random(), [this](std::string_view uri) {
      std::lock_guard lock(mutex);
      asked.emplace_back(uri);
      return std::optional<WebResourceResponse>(WebResourceResponse{
          200, "OK",
          "Content-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff",
          "<p>page</p>"});
    });
    ASSERT_TRUE(started) << started.error().message;
    server = std::move(*started);
  }

  std::string secret() const { return server->origin().substr(server->origin().rfind('/') + 1); }

  // Connects to the loopback address whatever `host` says, so the Host header can be varied on its
  // own.
  httplib::Result get(const std::string& target, const std::string& host) {
    httplib::Client client("127.0.0.1", server->port());
    return client.Get(target.c_str(), httplib::Headers{{"Host", host}});
  }
  std::string own_host() const { return "127.0.0.1:" + std::to_string(server->port()); }
};

TEST_F(AssetServerFixture, ServesEverythingUnderARandomSecretAndAsksForTheWholeAddress) {
  EXPECT_TRUE(std::regex_match(server->origin(), std::regex(R"(http://127\.0\.0\.1:[0-9]+/[0-9a-f]{64})")))
      << server->origin();
  // A second server in the same process must get a different secret, so the value belongs to one
  // server.
  auto second = WebViewAssetServer::start(crypto::system_random(),
                                          [](std::string_view) { return std::optional<WebResourceResponse>(); });
  ASSERT_TRUE(second);
  EXPECT_NE((*second)->origin().substr((*second)->origin().rfind('/')), "/" + secret());

  auto page = get("/" + secret() + "/index.html?x=1", own_host());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body, "<p>page</p>");
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(page->get_header_value("Cache-Control"), "no-store");
  EXPECT_EQ(page->get_header_value("X-Content-Type-Options"), "nosniff");
  std::lock_guard lock(mutex);
  // The handler gets the full address with origin and query string, not just the path.
  EXPECT_EQ(asked, std::vector<std::string>{server->origin() + "/index.html?x=1"});
}

TEST_F(AssetServerFixture, RefusesOtherSecretsPathsAndHostsBeforeTheLookup) {
  std::string other = secret();
  // Changes one digit and keeps the length and the hex alphabet: a leading 7 becomes a, a leading
  // a becomes b.
  other[0] = other[0] == 'a' ? 'b' : 'a';
  // The first five targets have no secret, a wrong digit, nothing after the secret, one character
  // too many and one too few. The last three have the right target with a host name, a missing
  // port or a foreign name in the Host header.
  const struct {
    std::string target;
    std::string host;
  } refused[] = {
      {"/index.html", own_host()},
      {"/" + other + "/index.html", own_host()},
      {"/" + secret(), own_host()},
      {"/" + secret() + "x/index.html", own_host()},
      {"/" + secret().substr(0, 63) + "/index.html", own_host()},
      {"/" + secret() + "/index.html", "localhost:" + std::to_string(server->port())},
      {"/" + secret() + "/index.html", "127.0.0.1"},
      {"/" + secret() + "/index.html", "attacker.example:" + std::to_string(server->port())},
  };
  for (const auto& request : refused) {
    auto answer = get(request.target, request.host);
    ASSERT_TRUE(answer) << request.target;
    // Each refusal gives the same status and body, so the answer does not tell which check failed.
    EXPECT_EQ(answer->status, 404) << request.target << " " << request.host;
    EXPECT_EQ(answer->body, "Not found") << request.target << " " << request.host;
  }
  std::lock_guard lock(mutex);
  EXPECT_TRUE(asked.empty());
}

TEST_F(AssetServerFixture, StopsListeningWhenStopped) {
  // The object is kept after the stop, as its port and origin are still needed to aim the request.
  server->stop();
  httplib::Client client("127.0.0.1", server->port());
  client.set_connection_timeout(std::chrono::seconds(2));
  EXPECT_FALSE(client.Get(("/" + secret() + "/index.html").c_str()));
}

} // namespace
} // namespace tessaline::platform::linux_os
