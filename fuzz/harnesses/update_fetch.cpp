// One GET of an update document against a scripted server. The input's first message is the URL asked for, its
// first byte the host policy; each later message is one answer in turn: its first byte picks the status (200, a
// redirect, 404 or another), the rest is the Location of a redirect or the body of a 200 (handed over in pieces of
// up to 7 bytes). The URL and redirect rules are also run on each text alone.
//
// Every URL the client is asked for passes the policy, at most five redirects are followed, a body is kept only
// whole and within its limit, and the outcome is what the answers said.
#include <array>
#include <atomic>
#include <string>
#include <vector>

#include "app/update/update_http.hpp"
#include "app/update/update_urls.hpp"
#include "fuzz/support/fuzz_input.hpp"
#include "support/clock.hpp"

namespace {

using namespace tessaline;
using namespace tessaline::update;

constexpr std::size_t body_limit = 64;
constexpr std::array<long, 9> statuses{200, 301, 302, 303, 307, 308, 404, 500, 204};
constexpr std::array<HostPolicy, 3> policies{HostPolicy::DownloadHost, HostPolicy::PublicHost, HostPolicy::CodeHost};

const UpdateHosts& hosts() {
  static const UpdateHosts made{"download.tessaline.test", "code.tessaline.test", "release-assets.tessaline.test",
                                "objects.tessaline.test"};
  return made;
}

struct ScriptedAnswer {
  long status = 200;
  std::string rest;
};

class ScriptedServer final : public platform::HttpsClient {
public:
  ScriptedServer(std::vector<ScriptedAnswer> answers, HostPolicy policy)
      : answers_(std::move(answers)), policy_(policy) {}

  Result<platform::HttpsAnswer> get(const platform::HttpsRequest& request, const platform::HttpsCheck& check,
                                    const platform::HttpsBodySink& body) override {
    fuzz::require(check_update_url(request.url, policy_, hosts()).has_value(), "every URL asked for passes the policy");
    ++requests;
    if (served_ == answers_.size())
      return fail("could not resolve host");
    const ScriptedAnswer& answer = answers_[served_++];
    if (answer.status != 200)
      return platform::HttpsAnswer{answer.status, answer.rest};
    for (std::size_t offset = 0; offset < answer.rest.size(); offset += 7) {
      if (auto stop = check())
        return fail(std::move(*stop));
      if (auto refused = body(std::string_view(answer.rest).substr(offset, 7)))
        return fail(std::move(*refused));
    }
    return platform::HttpsAnswer{200, std::nullopt};
  }

  std::size_t requests = 0;
  const ScriptedAnswer* last() const { return served_ == 0 ? nullptr : &answers_[served_ - 1]; }

private:
  std::vector<ScriptedAnswer> answers_;
  std::size_t served_ = 0;
  HostPolicy policy_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto messages = fuzz::split_messages({data, size});
  if (messages.empty() || messages[0].empty())
    return 0;
  const HostPolicy policy = policies[messages[0][0] % policies.size()];
  const std::string url(fuzz::text_of(messages[0].subspan(1)));
  std::vector<ScriptedAnswer> answers;
  for (std::size_t i = 1; i < messages.size(); ++i) {
    if (messages[i].empty())
      continue;
    answers.push_back({statuses[messages[i][0] % statuses.size()], std::string(fuzz::text_of(messages[i].subspan(1)))});
    // The rules alone, on each text as a URL and as a Location against the URL asked for.
    if (auto checked = check_update_url(answers.back().rest, policy, hosts())) {
      fuzz::require(checked->text.starts_with("https://") && !checked->host.empty(),
                    "a passed URL is https with a host");
      fuzz::require(check_update_url(checked->text, policy, hosts()) == checked, "a passed URL is in its final form");
    }
    if (auto resolved = resolve_update_redirect(url, answers.back().rest))
      (void)check_update_url(*resolved, policy, hosts());
  }

  ScriptedServer server(answers, policy);
  const ManualClock clock;
  const std::atomic<bool> cancel{false};
  const UpdateFetch fetch{server, clock, cancel, hosts()};
  const auto got = http_get(fetch, url, body_limit, policy, false);
  fuzz::require(server.requests <= 1 + static_cast<std::size_t>(max_update_redirects), "at most five redirects");
  if (got) {
    const auto* last = server.last();
    fuzz::require(last != nullptr && last->status == 200 && *got == last->rest && got->size() <= body_limit,
                  "a body is the last answer's, whole and within its limit");
  }
  return 0;
}
