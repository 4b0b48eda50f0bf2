#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/update/update_check.hpp"
#include "app/update/update_checker.hpp"
#include "app/update/update_http.hpp"
#include "platform/https_client.hpp"
#include "tests/app/update/update_test_support.hpp"
#include "tests/support/scratch_environment.hpp"
#include "tests/support/update_https_server.hpp"

namespace tessaline::update {
namespace {

const std::string latest_json = "https://download.tessaline.test/tessaline/windows/updates-v1.json";
const std::string latest_sig = "https://download.tessaline.test/tessaline/windows/updates-v1.sig";

const std::string& root_key() {
  static const std::string key = test::openssl_public_key(test::test_root_private_key());
  return key;
}

std::string signature_of(const std::string& manifest) {
  return test::openssl_signature(test::test_root_private_key(), manifest);
}

template <typename T> std::string fetch_verdict(const FetchResult<T>& result) {
  return result ? "ok" : result.error().error.message;
}

// The real HTTPS client of this build against the loopback server; every connection goes there.
class LoopbackHttps : public ::testing::Test {
protected:
  UpdateFetch fetch() { return UpdateFetch{*client, system_clock(), cancel, test::test_hosts()}; }
  FetchResult<std::string> get(const std::string& url, std::size_t limit = 65536) {
    return http_get(fetch(), url, limit, HostPolicy::DownloadHost, false);
  }
  void serve_latest(const std::string& manifest) {
    server.answer(latest_json, {200, manifest, {}});
    server.answer(latest_sig, {200, signature_of(manifest), {}});
  }
  // One turn of the automatic checker with this client: what it published.
  std::vector<std::string> published_by_one_check() {
    std::vector<std::string> published;
    auto facts = platform::make_fixed_install_facts({});
    UpdateCheckerServices services;
    services.sweep_staging = [] { return Result<void>{}; };
    services.read_config = [] { return Result<std::optional<config::Config>>{std::nullopt}; };
    services.remember_check = [](std::uint64_t) { return Result<void>{}; };
    services.check = [&](const std::atomic<bool>& cancel_flag) {
      const UpdateFetch with_cancel{*client, system_clock(), cancel_flag, test::test_hosts()};
      return check_for_update(
          "0.3.0", with_cancel,
          UpdateCheckServices{platform::PackageIdentity::unpackaged, *facts, root_key(),
                              [this]() -> Result<std::filesystem::path> { return install.path(); }});
    };
    services.publish = [&](records::PublishedUpdateState state) {
      published.push_back(records::serialize_published_update_state(state));
    };
    std::atomic<bool> never{false};
    run_update_checker(services, never, [](std::chrono::seconds) { return true; });
    return published;
  }

  testing::UpdateHttpsServer server;
  testing::ScopedEnvironment route{"TESSALINE_UPDATE_CONNECT_TO", server.connect_to()};
  // Straight to the loopback server, past the closed proxy other tests' receivers are given.
  testing::ScopedEnvironment no_proxy{"https_proxy", std::nullopt};
  testing::ScopedEnvironment no_proxy_upper{"HTTPS_PROXY", std::nullopt};
  std::unique_ptr<platform::HttpsClient> client =
      platform::make_https_client({std::string(update_user_agent), std::chrono::milliseconds(15000)});
  std::atomic<bool> cancel{false};
  testing::ScratchFolder install;
};

TEST_F(LoopbackHttps, ChecksPublishCurrentOrAvailableOrNothing) {
  serve_latest(test::manifest_of("0.3.0"));
  auto published = published_by_one_check();
  ASSERT_EQ(published.size(), 1u);
  EXPECT_TRUE(published[0].starts_with(R"({"Current":{"checked_at_unix_secs":)")) << published[0];

  serve_latest(test::manifest_of("0.4.0"));
  published = published_by_one_check();
  ASSERT_EQ(published.size(), 1u);
  EXPECT_TRUE(published[0].starts_with(R"({"Available":{"checked_at_unix_secs":)")) << published[0];
  EXPECT_TRUE(published[0].ends_with(R"(,"update":{"version":"0.4.0","download_url":)"
                                     R"("https://download.tessaline.test/tessaline/windows/)"
                                     R"(Tessaline-0.4.0-windows-x64.zip"}}})"))
      << published[0];

  serve_latest(test::manifest_of("0.4.0", 30000)); // above this machine's 19045
  EXPECT_TRUE(published_by_one_check().empty());
}

TEST_F(LoopbackHttps, RedirectsAreOursToFollow) {
  const std::string base = "https://download.tessaline.test/hop/";
  for (int hop = 0; hop < 6; ++hop)
    server.answer(base + std::to_string(hop), {302, "", "/hop/" + std::to_string(hop + 1)});
  server.answer(base + "5", {200, "after five", {}});
  auto body = get(base + "0");
  EXPECT_EQ(fetch_verdict(body), "ok");
  EXPECT_EQ(body.value_or(""), "after five");

  server.answer(base + "5", {301, "", "/hop/6"});
  EXPECT_EQ(fetch_verdict(get(base + "0")), "too many update redirects");

  server.answer(base + "0", {302, "", "http://download.tessaline.test/hop/1"});
  server.forget_seen();
  EXPECT_EQ(fetch_verdict(get(base + "0")), "insecure update URL");
  EXPECT_EQ(server.seen().size(), 1u); // the plain URL was never asked for
}

// The system reads a Location into a buffer of 8192 UTF-16 units, its terminating zero included: a longer one ends
// the request there, and so does an empty one, without a hop.
TEST_F(LoopbackHttps, ALocationTooLongForItsBufferOrEmptyEndsTheRequest) {
  const std::string url = "https://download.tessaline.test/hop/0";
  const std::string target = "https://download.tessaline.test/hop/1";
  server.answer(target, {200, "followed", {}});
  // The target with a query of 'a's and then `tail` (of `tail_units` UTF-16 units), `units` units in all.
  const auto padded = [&](std::size_t units, std::string_view tail = "", std::size_t tail_units = 0) {
    const std::string head = target + "?";
    return head + std::string(units - head.size() - tail_units, 'a') + std::string(tail);
  };
  struct Case {
    std::string location;
    std::string verdict;
  };
  const std::string too_small = "update HTTP operation failed: The data area passed to a system call is too small.";
  const Case cases[] = {
      {padded(8191), "ok"},
      {padded(8192), too_small},
      {padded(9072), too_small},
      // A four-byte character is two units: the length is counted as the system stores it.
      {padded(8192, "\U0001F58A", 2), too_small},
      {"", "empty update redirect"},
  };
  for (const auto& [location, verdict] : cases) {
    server.answer(url, {302, "", location});
    EXPECT_EQ(fetch_verdict(get(url)), verdict) << location.size() << " bytes";
  }
  // A three-byte character is one unit: 8191 of them fit, whatever the URL rules then say of it.
  server.answer(url, {302, "", padded(8191, "\u20ac\u20ac", 2)});
  EXPECT_NE(fetch_verdict(get(url)), too_small);
}

TEST_F(LoopbackHttps, ReceiptMissingOnTheDownloadHostComesFromTheCodeHost) {
  const std::string manifest = test::manifest_of("1.2.3");
  const std::string code =
      "https://code.tessaline.test/brantmoor/tessaline-Windows/releases/download/v1.2.3/updates-v1";
  server.answer(code + ".json", {200, manifest, {}});
  server.answer(code + ".sig", {200, signature_of(manifest), {}});
  auto receipt = fetch_update_manifest(fetch(), root_key(), std::string("1.2.3"));
  ASSERT_TRUE(receipt) << fetch_verdict(receipt);
  EXPECT_EQ(receipt->manifest.version, "1.2.3");
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].host, "download.tessaline.test");
  EXPECT_EQ(seen[0].path, "/tessaline/windows/releases/v1.2.3/updates-v1.json");
  EXPECT_EQ(seen[1].host, "code.tessaline.test");
  EXPECT_EQ(seen[2].host, "code.tessaline.test");
}

TEST_F(LoopbackHttps, ABodyOverItsLimitFails) {
  const std::string url = "https://download.tessaline.test/big";
  server.answer(url, {200, std::string(65537, 'x'), {}});
  EXPECT_EQ(fetch_verdict(get(url)), "update response exceeds signed size/limit");
  server.answer(url, {200, std::string(65536, 'x'), {}});
  EXPECT_EQ(get(url).value_or("").size(), 65536u);
}

TEST_F(LoopbackHttps, OtherAnswersAreTakenByTheirStatusAlone) {
  const std::string url = "https://download.tessaline.test/doc";
  server.answer(url, {503, std::string(1 << 20, 'e'), {}});
  EXPECT_EQ(fetch_verdict(get(url)), "update server returned HTTP 503");
  server.answer(url, {404, "not here", {}});
  auto missing = get(url);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, FetchErrorKind::receipt_missing);
  EXPECT_EQ(missing.error().error.message, "update server returned HTTP 404");
}

TEST_F(LoopbackHttps, ABadSignatureIsFetchedExactlyOnceMoreWithoutCaches) {
  const std::string manifest = test::manifest_of("0.4.0");
  server.answer(latest_json, {200, manifest, {}});
  server.answer_in_turn(latest_sig,
                        {{200, signature_of(test::manifest_of("0.3.9")), {}}, {200, signature_of(manifest), {}}});
  auto verified = fetch_update_manifest(fetch(), root_key(), std::nullopt);
  ASSERT_TRUE(verified) << fetch_verdict(verified);
  auto seen = server.seen();
  ASSERT_EQ(seen.size(), 4u);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].user_agent, "Tessaline-Windows") << i;
    EXPECT_EQ(seen[i].cache_control, i < 2 ? "" : "no-cache") << i;
    EXPECT_EQ(seen[i].pragma, i < 2 ? "" : "no-cache") << i;
  }

  server.forget_seen();
  server.answer(latest_sig, {200, signature_of(test::manifest_of("0.3.9")), {}});
  EXPECT_EQ(fetch_verdict(fetch_update_manifest(fetch(), root_key(), std::nullopt)), "update signature is not trusted");
  EXPECT_EQ(server.seen().size(), 4u);
}

TEST_F(LoopbackHttps, ACancelledGetEndsWithoutAnAnswer) {
  server.answer(latest_json, {200, "x", {}});
  cancel = true;
  EXPECT_EQ(fetch_verdict(get(latest_json)), "update download cancelled");
}

} // namespace
} // namespace tessaline::update
