#include "app/update/update_urls.hpp"

#include <gtest/gtest.h>

#include "tests/app/update/update_test_support.hpp"

namespace tessaline::update {
namespace {

using test::test_hosts;

TEST(UpdateUrls, ArtifactAndManifestUrlsOfBothOrigins) {
  EXPECT_EQ(artifact_file_name("1.2.3", PackageKind::installer), "Tessaline-1.2.3-windows-x64-setup.exe");
  EXPECT_EQ(artifact_file_name("1.2.3", PackageKind::portable), "Tessaline-1.2.3-windows-x64.zip");
  EXPECT_EQ(artifact_file_url("1.2.3", PackageKind::portable, false, test_hosts()),
            "https://download.tessaline.test/tessaline/windows/Tessaline-1.2.3-windows-x64.zip");
  EXPECT_EQ(artifact_file_url("1.2.3", PackageKind::installer, true, test_hosts()),
            "https://code.tessaline.test/brantmoor/tessaline-Windows/releases/download/v1.2.3/"
            "Tessaline-1.2.3-windows-x64-setup.exe");
  EXPECT_EQ(latest_manifest_urls(test_hosts()),
            (DocumentUrls{"https://download.tessaline.test/tessaline/windows/updates-v1.json",
                          "https://download.tessaline.test/tessaline/windows/updates-v1.sig"}));
  EXPECT_EQ(release_manifest_urls("1.2.3", UpdateOrigin::download_host, test_hosts()).value(),
            (DocumentUrls{"https://download.tessaline.test/tessaline/windows/releases/v1.2.3/updates-v1.json",
                          "https://download.tessaline.test/tessaline/windows/releases/v1.2.3/updates-v1.sig"}));
  EXPECT_EQ(release_manifest_urls("1.2.3", UpdateOrigin::code_host, test_hosts()).value(),
            (DocumentUrls{"https://code.tessaline.test/brantmoor/tessaline-Windows/releases/download/v1.2.3/"
                          "updates-v1.json",
                          "https://code.tessaline.test/brantmoor/tessaline-Windows/releases/download/v1.2.3/"
                          "updates-v1.sig"}));
  EXPECT_EQ(release_manifest_urls("1.2", UpdateOrigin::code_host, test_hosts()).error().message,
            "version must have three numeric components");
}

struct UrlCase {
  std::string name;
  std::string url;
  HostPolicy policy;
  std::string error; // empty: accepted
};
void PrintTo(const UrlCase& c, std::ostream* out) { *out << c.name; }

class UpdateUrlRule : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UpdateUrlRule, AcceptsOrRefuses) {
  const auto checked = check_update_url(GetParam().url, GetParam().policy, test_hosts());
  if (GetParam().error.empty()) {
    EXPECT_TRUE(checked) << checked.error().message;
    return;
  }
  ASSERT_FALSE(checked) << checked->text;
  if (GetParam().error.ends_with(": "))
    EXPECT_TRUE(checked.error().message.starts_with(GetParam().error)) << checked.error().message;
  else
    EXPECT_EQ(checked.error().message, GetParam().error);
}

constexpr auto Download = HostPolicy::DownloadHost;
constexpr auto Public = HostPolicy::PublicHost;
constexpr auto Code = HostPolicy::CodeHost;

INSTANTIATE_TEST_SUITE_P(
    Rules, UpdateUrlRule,
    ::testing::Values(
        UrlCase{"DownloadHost", "https://download.tessaline.test/tessaline/windows/updates-v1.json", Download, ""},
        UrlCase{"ExplicitDefaultPort", "https://download.tessaline.test:443/x", Download, ""},
        UrlCase{"UpperCaseHost", "https://DOWNLOAD.Tessaline.TEST/x?y=1", Download, ""},
        UrlCase{"QueryAllowed", "https://example.com/a?b=c", Public, ""},
        UrlCase{"NotAUrl", "download.tessaline.test/x", Download, "invalid update URL: "},
        UrlCase{"PlainHttp", "http://download.tessaline.test/x", Download, "insecure update URL"},
        UrlCase{"OtherScheme", "ftp://download.tessaline.test/x", Download, "insecure update URL"},
        UrlCase{"OtherPort", "https://download.tessaline.test:8443/x", Download, "insecure update URL"},
        UrlCase{"OtherPortPublic", "https://example.com:8443/x", Public, "insecure update URL"},
        UrlCase{"UserName", "https://user@download.tessaline.test/x", Download,
                "invalid update URL credentials/fragment"},
        UrlCase{"Password", "https://user:secret@example.com/x", Public, "invalid update URL credentials/fragment"},
        UrlCase{"Fragment", "https://download.tessaline.test/x#top", Download,
                "invalid update URL credentials/fragment"},
        UrlCase{"EmptyFragment", "https://example.com/x#", Public, "invalid update URL credentials/fragment"},
        UrlCase{"IPv4", "https://127.0.0.1/x", Public, "update host must be a DNS name"},
        UrlCase{"IPv4Short", "https://127.1/x", Code, "update host must be a DNS name"},
        UrlCase{"IPv4Hex", "https://0x7f000001/x", Download, "update host must be a DNS name"},
        UrlCase{"IPv6", "https://[::1]/x", Public, "update host must be a DNS name"},
        UrlCase{"AnotherHostForDownloads", "https://example.com/x", Download, "untrusted update host"},
        UrlCase{"CodeWebHost", "https://code.tessaline.test/x", Code, ""},
        UrlCase{"CodeAssetHost", "https://release-assets.tessaline.test/x", Code, ""},
        UrlCase{"CodeObjectHost", "https://objects.tessaline.test/x", Code, ""},
        UrlCase{"DownloadHostIsNoCodeHost", "https://download.tessaline.test/x", Code, "untrusted update host"},
        UrlCase{"SingleLabel", "https://intranet/x", Public, "untrusted update host"},
        UrlCase{"LocalName", "https://nas.local/x", Public, "untrusted update host"},
        UrlCase{"HomeArpa", "https://router.home.arpa/x", Public, "untrusted update host"},
        UrlCase{"TestName", "https://download.tessaline.test/x", Public, "untrusted update host"},
        UrlCase{"LocalhostName", "https://evil.localhost/x", Public, "untrusted update host"},
        UrlCase{"LabelEndsInHyphen", "https://a-.x.com/x", Public, "untrusted update host"},
        UrlCase{"LabelStartsWithHyphen", "https://-a.x.com/x", Public, "untrusted update host"},
        UrlCase{"TrailingDot", "https://example.com./x", Public, "untrusted update host"},
        UrlCase{"Underscore", "https://a_b.example.com/x", Public, "untrusted update host"},
        UrlCase{"LongLabel", "https://" + std::string(64, 'a') + ".com/x", Public, "untrusted update host"},
        UrlCase{"LabelOf63", "https://" + std::string(63, 'a') + ".com/x", Public, ""},
        UrlCase{"PublicName", "https://cdn-1.example.co.uk/file.zip", Public, ""},
        UrlCase{"PackageOnTheDownloadHost", "https://download.tessaline.test/x.zip", HostPolicy::PackageHost, ""},
        UrlCase{"PackageOnAPublicHost", "https://cdn-1.example.co.uk/x.zip", HostPolicy::PackageHost, ""},
        UrlCase{"PackageOnAnotherTestHost", "https://code.tessaline.test/x.zip", HostPolicy::PackageHost,
                "untrusted update host"},
        UrlCase{"PackageOnALocalName", "https://updates.local/x.zip", HostPolicy::PackageHost,
                "untrusted update host"}),
    [](const auto& info) { return info.param.name; });

TEST(UpdateUrls, GivesTheUrlInItsCheckedForm) {
  const auto checked =
      check_update_url("https://DOWNLOAD.tessaline.test:443/tessaline/a%20b?x=1", Download, test_hosts());
  ASSERT_TRUE(checked) << checked.error().message;
  EXPECT_EQ(checked->host, "download.tessaline.test");
  EXPECT_EQ(checked->path_and_query, "/tessaline/a%20b?x=1");
  EXPECT_EQ(checked->text, "https://download.tessaline.test/tessaline/a%20b?x=1");
}

} // namespace
} // namespace tessaline::update
