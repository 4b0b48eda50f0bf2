/*
 * Exercises update downloads, signature checks and the decision to offer an update, against canned
 * HTTPS answers and a clock the tests move by hand. Answers are stored per URL before the call
 * under test, and the client records each request, so a test can check both the resulting message
 * and what was asked. Fetching holds the client, clock and cancel flag that fetch() bundles for
 * the code under test; Checking adds an install folder and runs the full check on top of them. The
 * last test needs no network state and works from scratch folders and registration values.
 */
#include "app/update/update_check.hpp"

#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/update/update_http.hpp"
#include "support/clock.hpp"
#include "tests/app/update/fake_https_client.hpp"
#include "tests/app/update/update_test_support.hpp"

namespace tessaline::update {
namespace {

using Answer = test::FakeHttpsClient::Answer;
using namespace std::chrono_literals;

const std::string latest_json = "https://download.tessaline.test/tessaline/windows/updates-v1.json";
const std::string latest_sig = "https://download.tessaline.test/tessaline/windows/updates-v1.sig";

// The key is derived on the first call and the same string is returned by reference afterwards. It
// belongs to the private key signature_of signs with; if the two came apart, the tests that expect
// a verified manifest would fail.
const std::string& root_key() {
  static const std::string key = test::openssl_public_key(test::test_root_private_key());
  return key;
}

// The test:: qualifier matters: a plain manifest_of here would name this function itself and
// recurse without end. The default minimum build of 19041 is one the default install facts
// satisfy, so tests pass a build only when it is the point.
std::string manifest_of(const std::string& version, std::uint32_t min_build = 19041) {
  return test::manifest_of(version, min_build);
}

// The signature covers the exact text passed in. A manifest that is edited or dumped again needs a
// new signature, or the test meets a signature failure before the rule it is after.
std::string signature_of(const std::string& manifest) {
  return test::openssl_signature(test::test_root_private_key(), manifest);
}

// Success becomes "ok" and failure its message, so one string comparison covers both outcomes and
// a mismatch prints the real reason.
template <typename T> std::string verdict(const T& result) { return result ? "ok" : result.error().message; }
// A fetch error wraps the plain error next to a kind, hence the second .error on the way to the
// message. The kind is lost here, so tests that care about it read error().kind themselves.
template <typename T> std::string fetch_verdict(const FetchResult<T>& result) {
  return result ? "ok" : result.error().error.message;
}

// GoogleTest builds a new fixture object for each test, so answers, recorded requests, clock moves
// and a set cancel flag do not leak from one test to the next. Within one test they do persist.
class Fetching : public ::testing::Test {
protected:
  // The clock and the cancel flag are shared with the fixture, not frozen at this point: tests
  // change them from before_answer while a get is under way and expect that get to notice.
  UpdateFetch fetch() { return UpdateFetch{client, clock, cancel, test::test_hosts()}; }
  // Uses the download-host policy, under which the code host is refused too. The default limit of
  // 65536 bytes is what the size cases in the answer table are built around.
  FetchResult<std::string> get(const std::string& url, std::size_t limit = 65536, bool refresh = false) {
    return http_get(fetch(), url, limit, HostPolicy::DownloadHost, refresh);
  }
  // Serves a manifest with its signature at the two unpinned addresses. Calling it again replaces
  // both answers, which lets one test walk through several manifests.
  void serve_latest(const std::string& manifest, const std::string& signature) {
    client.answer(latest_json, {200, manifest, {}});
    client.answer(latest_sig, {200, signature, {}});
  }

  test::FakeHttpsClient client;
  ManualClock clock;
  std::atomic<bool> cancel{false};
};

TEST_F(Fetching, FiveRedirectsAreFollowedAndASixthFails) {
  const std::string base = "https://download.tessaline.test/hop/";
  // Hop 0 points to "1", hop 1 to "2" and so on up to hop 5 pointing to "6". A bare number
  // resolves against the current URL, so the chain stays under /hop/.
  for (int hop = 0; hop < 6; ++hop)
    client.answer(base + std::to_string(hop), {302, "", std::to_string(hop + 1)}); // relative locations
  // Replaces the redirect stored for hop 5, so the chain is 0 to 5 with five redirects and then a
  // body: six requests in all.
  client.answer(base + "5", {200, "body", {}});
  auto body = get(base + "0");
  ASSERT_TRUE(body) << fetch_verdict(body);
  EXPECT_EQ(*body, "body");
  EXPECT_EQ(client.requests.size(), 6u);

  // Makes hop 5 redirect again, the sixth in the chain. Nothing is served at hop 6, so the
  // expected message has to come from the redirect count and not from a failed request.
  client.answer(base + "5", {308, "", "6"});
  EXPECT_EQ(fetch_verdict(get(base + "0")), "too many update redirects");
}

// Each row stores one answer under the same URL and compares the message. The redirect rows show
// that a target goes through the same scheme and host rules as the first URL, and the last two
// rows sit on either side of the 65536 byte limit.
TEST_F(Fetching, EveryAnswerAsTheGetReportsIt) {
  struct Case {
    const char* name;
    Answer answer;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"redirect to http", {301, "", "http://download.tessaline.test/x"}, "insecure update URL"},
      {"redirect to another host", {307, "", "https://other.tessaline.test/x"}, "untrusted update host"},
      {"redirect to an address", {303, "", "https://127.0.0.1/x"}, "update host must be a DNS name"},
      {"redirect without a location", {302, "", std::nullopt}, "invalid update redirect"},
      {"empty redirect", {302, "", ""}, "empty update redirect"},
      {"not found", {404, "", {}}, "update server returned HTTP 404"},
      {"server error", {503, "", {}}, "update server returned HTTP 503"},
      {"65537 bytes", {200, std::string(65537, 'x'), {}}, "update response exceeds signed size/limit"},
      {"65536 bytes", {200, std::string(65536, 'x'), {}}, "ok"},
  };
  const std::string url = "https://download.tessaline.test/doc";
  for (const auto& c : cases) {
    client.answer(url, c.answer);
    EXPECT_EQ(fetch_verdict(get(url)), c.expected) << c.name;
  }
  // The message alone does not tell callers that the document is absent. A 404 also carries its
  // own kind, which is what the fallback to the code host in a later test depends on.
  client.answer(url, {404, "", {}});
  auto missing = get(url);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, FetchErrorKind::receipt_missing);
}

TEST_F(Fetching, AnOversizedBodyIsNeverKeptPastItsLimit) {
  const std::string url = "https://download.tessaline.test/doc";
  // With pieces of 100 bytes the limit of 256 falls inside the third piece: 200 bytes fit, and 57
  // more make 257. The limit must therefore hold on the running total, not on the size of a single
  // piece.
  client.piece_size = 100;
  client.answer(url, {200, std::string(257, 's'), {}});
  EXPECT_EQ(fetch_verdict(get(url, 256)), "update response exceeds signed size/limit");
  client.answer(url, {200, std::string(256, 's'), {}});
  auto exact = get(url, 256);
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->size(), 256u);
}

// Three URLs break the rules by scheme, by port and by host. The empty request list proves that
// the refusal comes before anything is sent.
TEST_F(Fetching, UrlIsCheckedBeforeAnyRequest) {
  EXPECT_EQ(fetch_verdict(get("http://download.tessaline.test/doc")), "insecure update URL");
  EXPECT_EQ(fetch_verdict(get("https://download.tessaline.test:8443/doc")), "insecure update URL");
  EXPECT_EQ(fetch_verdict(get("https://code.tessaline.test/doc")), "untrusted update host");
  EXPECT_TRUE(client.requests.empty());
}

// The plain get comes first and the refreshing one second, so the request indexes below depend on
// that order. A refresh adds two headers after the usual ones and sets the flag on the request as
// well; the header comparison is exact, including order.
TEST_F(Fetching, HeadersAskForIdentityBytesAndRefreshGoesPastCaches) {
  const std::string url = "https://download.tessaline.test/doc";
  client.answer(url, {200, "x", {}});
  ASSERT_TRUE(get(url));
  ASSERT_TRUE(get(url, 65536, true));
  ASSERT_EQ(client.requests.size(), 2u);
  EXPECT_EQ(client.requests[0].headers,
            (std::vector<std::string>{"Accept: application/octet-stream", "Accept-Encoding: identity"}));
  EXPECT_FALSE(client.requests[0].refresh);
  EXPECT_EQ(client.requests[1].headers,
            (std::vector<std::string>{"Accept: application/octet-stream", "Accept-Encoding: identity",
                                      "Cache-Control: no-cache", "Pragma: no-cache"}));
  EXPECT_TRUE(client.requests[1].refresh);
}

TEST_F(Fetching, TheGetFailsOnceMoreThan599WholeSecondsHavePassed) {
  const std::string url = "https://download.tessaline.test/doc";
  client.answer(url, {200, "x", {}});
  // The hook moves the clock in the middle of the request. 599.999 seconds count as 599 whole
  // seconds and pass, while 600 seconds fail.
  client.before_answer = [this](const platform::HttpsRequest&, const platform::HttpsCheck&) {
    clock.advance(599s + 999ms);
  };
  EXPECT_EQ(fetch_verdict(get(url)), "ok");
  client.before_answer = [this](const platform::HttpsRequest&, const platform::HttpsCheck&) { clock.advance(600s); };
  EXPECT_EQ(fetch_verdict(get(url)), "update download timed out");
}

TEST_F(Fetching, ACancelEndsTheGet) {
  const std::string url = "https://download.tessaline.test/doc";
  client.answer(url, {200, "x", {}});
  // The flag is raised while the request is under way, and a good 200 answer is still stored. The
  // get has to report the cancel instead of handing back that body.
  client.before_answer = [this](const platform::HttpsRequest&, const platform::HttpsCheck&) { cancel = true; };
  EXPECT_EQ(fetch_verdict(get(url)), "update download cancelled");
}

TEST_F(Fetching, ABadSignatureIsFetchedOnceMoreWithoutCaches) {
  const std::string manifest = manifest_of("0.4.0");
  const std::string good = signature_of(manifest);
  // A genuine signature from the right key, but over another manifest. This is what a cache
  // holding an older signature beside a newer manifest would produce.
  const std::string stale = signature_of(manifest_of("0.3.9"));
  client.answer(latest_json, {200, manifest, {}});
  // The first request for the signature gets the stale one and the second the good one, so
  // verification can succeed only if the signature is fetched again.
  client.answer_in_turn(latest_sig, {{200, stale, {}}, {200, good, {}}});
  auto verified = fetch_update_manifest(fetch(), root_key(), std::nullopt);
  ASSERT_TRUE(verified) << fetch_verdict(verified);
  EXPECT_EQ(verified->manifest.version, "0.4.0");
  // Manifest and signature make two requests per round. Indexes 0 and 1 are the first round; 2 and
  // 3 are the second, where both requests must bypass caches, since a fresh signature beside a
  // cached manifest could still mismatch.
  ASSERT_EQ(client.requests.size(), 4u);
  EXPECT_FALSE(client.requests[1].refresh);
  EXPECT_TRUE(client.requests[2].refresh);
  EXPECT_TRUE(client.requests[3].refresh);

  client.requests.clear();
  client.answer(latest_sig, {200, stale, {}});
  EXPECT_EQ(fetch_verdict(fetch_update_manifest(fetch(), root_key(), std::nullopt)), "update signature is not trusted");
  EXPECT_EQ(client.requests.size(), 4u); // one refetch, no more
}

TEST_F(Fetching, AReceiptMissingOnTheDownloadHostComesFromTheCodeHost) {
  const std::string pinned = "https://download.tessaline.test/tessaline/windows/releases/v1.2.3/updates-v1";
  client.answer(pinned + ".json", {404, "", {}});
  // Giving a version asks for the receipt of that release instead of the latest manifest. The 404
  // on the download host stays in place for the 1.2.3 calls below, so each of them goes on to the
  // code host.
  auto missing = fetch_update_manifest(fetch(), root_key(), std::string("1.2.3"));
  ASSERT_FALSE(missing);
  const auto asked = client.urls();
  ASSERT_GE(asked.size(), 2u);
  EXPECT_EQ(asked[0], pinned + ".json");
  EXPECT_TRUE(asked[1].starts_with("https://code.tessaline.test/")) << asked[1];
  EXPECT_EQ(missing.error().kind, FetchErrorKind::other); // the code host's address is not served: no 404

  const std::string manifest = manifest_of("1.2.3");
  client.answer(asked[1], {200, manifest, {}});
  // The code host address is taken from the recorded request instead of being spelled out. Cutting
  // four characters removes "json" but keeps the dot, so the signature address ends in ".sig".
  const std::string code_sig = asked[1].substr(0, asked[1].size() - 4) + "sig";
  client.answer(code_sig, {200, signature_of(manifest), {}});
  auto receipt = fetch_update_manifest(fetch(), root_key(), std::string("1.2.3"));
  ASSERT_TRUE(receipt) << fetch_verdict(receipt);
  EXPECT_EQ(receipt->manifest.version, "1.2.3");

  // Now both hosts answer 404, and the error keeps the missing kind. Compare the first call, where
  // the second host failed in another way and the kind was other.
  client.answer(asked[1], {404, "", {}});
  auto both_missing = fetch_update_manifest(fetch(), root_key(), std::string("1.2.3"));
  ASSERT_FALSE(both_missing);
  EXPECT_EQ(both_missing.error().kind, FetchErrorKind::receipt_missing);

  // A receipt that is another version's manifest.
  const std::string other = "https://download.tessaline.test/tessaline/windows/releases/v1.2.4/updates-v1";
  // The manifest for 1.2.3 is served, correctly signed, under the 1.2.4 address. The signature
  // holds, so the refusal must come from comparing the version inside the manifest with the one
  // asked for.
  client.answer(other + ".json", {200, manifest, {}});
  client.answer(other + ".sig", {200, signature_of(manifest), {}});
  EXPECT_EQ(fetch_verdict(fetch_update_manifest(fetch(), root_key(), std::string("1.2.4"))),
            "current-version receipt does not match the installed version");
}

class Checking : public Fetching {
protected:
  // The installed version is fixed at 0.3.0, so the version in the served manifest decides whether
  // there is an offer. The package identity is unpackaged; the packaged case builds its own
  // services.
  Result<std::optional<records::UpdateInfo>> check(const platform::InstallFacts& facts) {
    const UpdateCheckServices services{platform::PackageIdentity::unpackaged, facts, root_key(),
                                       [this]() -> Result<std::filesystem::path> { return install.path(); }};
    return check_for_update("0.3.0", fetch(), services);
  }
  // Stays empty in these tests. Without an uninstaller or a registration the install counts as
  // portable, which is why the expected offer below is the zip archive.
  testing::ScratchFolder install;
};

// The steps share one fixture, and each serve_latest replaces the manifest before. Having no
// update is a success with an empty optional, so the outer result and the inner value are checked
// separately.
TEST_F(Checking, NewerEqualAndTooNewForThisWindows) {
  auto facts = platform::make_fixed_install_facts({});
  const std::string equal = manifest_of("0.3.0");
  serve_latest(equal, signature_of(equal));
  auto current = check(*facts);
  ASSERT_TRUE(current) << verdict(current);
  EXPECT_FALSE(current->has_value());

  const std::string newer = manifest_of("0.3.1");
  serve_latest(newer, signature_of(newer));
  auto available = check(*facts);
  ASSERT_TRUE(available) << verdict(available);
  ASSERT_TRUE(available->has_value());
  EXPECT_EQ(**available, (records::UpdateInfo{"0.3.1", "https://download.tessaline.test/tessaline/windows/"
                                                       "Tessaline-0.3.1-windows-x64.zip"}));

  // The same version 0.3.1 was accepted with a minimum build of 19041 and is refused with 19046,
  // so the difference lies in the build alone. It is an error, not an empty result.
  const std::string demanding = manifest_of("0.3.1", 19046);
  serve_latest(demanding, signature_of(demanding));
  EXPECT_EQ(verdict(check(*facts)), "this update requires a newer Windows build");

  // The manifest asking for build 19046 is still being served. Getting this message and not the
  // one about the build shows that the package identity is settled first.
  EXPECT_EQ(verdict(check_for_update("0.3.0", fetch(),
                                     UpdateCheckServices{platform::PackageIdentity::packaged, *facts, root_key(),
                                                         [] { return Result<std::filesystem::path>("/"); }})),
            "in-app updates are unavailable for this installation");
}

TEST_F(Checking, ManifestWithArtifactsOnTheCodeHostIsRefused) {
  auto manifest_json = nlohmann::ordered_json::parse(manifest_of("0.3.1"));
  // Rewrites the address of each artifact for its own kind and leaves the rest of the manifest as
  // it was, so the origin is the only thing wrong with it.
  for (auto& artifact : manifest_json["artifacts"]) {
    const std::string kind = artifact["kind"];
    artifact["url"] = artifact_file_url("0.3.1", kind == "installer" ? PackageKind::installer : PackageKind::portable,
                                        true, test::test_hosts());
  }
  // Signing comes after the edit and covers the dumped text. With the old signature the check
  // would stop at the signature and never reach the origin rule.
  const std::string manifest = manifest_json.dump();
  serve_latest(manifest, signature_of(manifest));
  EXPECT_EQ(verdict(check(*platform::make_fixed_install_facts({}))), "expected R2 update origin");
}

// One install layout: where the registration points, if anywhere, and which files lie in the
// folder. The expected text is either a kind name or an error message.
struct KindCase {
  const char* name;
  bool registered_here;
  bool registered_elsewhere;
  std::vector<std::string> files;
  std::string expected;
};

// Registration and uninstaller files have to agree: both present means installer, neither means
// portable, and one without the other is an error. A registration for another folder counts as
// none for this one.
TEST(InstallKind, FromRegistrationAndUninstallerFiles) {
  const std::string inconsistent = "installation registration/bookkeeping is inconsistent; use manual repair";
  const std::vector<KindCase> cases = {
      {"portable", false, false, {"tessaline-app.exe"}, "portable"},
      {"installer", true, false, {"unins000.exe", "unins000.dat"}, "installer"},
      {"installer, letter case", true, false, {"UNINS000.EXE"}, "installer"},
      {"portable with an uninstaller", false, false, {"unins000.exe"}, inconsistent},
      {"registered without uninstaller", true, false, {"tessaline-app.exe"}, inconsistent},
      {"registered elsewhere", false, true, {"tessaline-app.exe"}, "portable"},
      {"other names", false, false, {"unins.txt", "xunins0.exe"}, "portable"},
  };
  for (const auto& c : cases) {
    testing::ScratchFolder folder;
    for (const auto& name : c.files)
      testing::write_bytes(folder.path() / name, "x");
    platform::FixedInstallValues values;
    // Spells the same folder with an extra "." and a trailing separator. A plain text comparison
    // would take it for another folder, and the installer rows would come out as inconsistent.
    if (c.registered_here)
      values.installer_location = std::optional<std::string>((folder.path() / "." / "").string());
    if (c.registered_elsewhere)
      values.installer_location = std::optional<std::string>("/nowhere/else");
    auto facts = platform::make_fixed_install_facts(values);
    auto kind = detect_install_kind(folder.path(), *facts);
    EXPECT_EQ(kind ? std::string(package_kind_name(*kind)) : kind.error().message, c.expected) << c.name;
  }

  testing::ScratchFolder folder;
  // A directory, not a file, under an uninstaller name. It is refused outright instead of being
  // counted as present or ignored.
  std::filesystem::create_directory(folder.path() / "unins000.dat");
  EXPECT_EQ(verdict(detect_install_kind(folder.path(), *platform::make_fixed_install_facts({}))),
            "unsafe installer bookkeeping");
  // The folder still holds the directory from the step above, yet the registration error is the
  // one reported, so a bad registration takes precedence. An empty location is also distinct from
  // an unset one, which simply means not registered.
  platform::FixedInstallValues empty;
  empty.installer_location = std::optional<std::string>("");
  EXPECT_EQ(verdict(detect_install_kind(folder.path(), *platform::make_fixed_install_facts(empty))),
            "empty install registration");
  platform::FixedInstallValues unreadable;
  // A registration that cannot be read must not pass for an absent one, or an installed copy could
  // be taken for portable. The reason comes through unchanged.
  unreadable.installer_location = fail("access denied");
  EXPECT_EQ(verdict(detect_install_kind(folder.path(), *platform::make_fixed_install_facts(unreadable))),
            "access denied");
}

} // namespace
} // namespace tessaline::update
