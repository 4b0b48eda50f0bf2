/*
 * Runs GET requests for update documents and follows redirects itself, so that each new address is
 * checked against the host policy before it is requested. http_stream owns the loop and hands the
 * body to a sink; http_get supplies a sink that gathers the pieces into one string under a size
 * limit. Cancelling and the deadline reach the client through one callback, and a failure comes
 * back as a FetchError in which only a 404 has a kind of its own.
 */
#include "app/update/update_http.hpp"

#include <optional>

namespace tessaline::update {
namespace {

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

FetchResult<void> http_stream(const UpdateFetch& fetch, std::string_view url, HostPolicy policy, bool refresh,
                              const platform::HttpsBodySink& take) {
  auto checked = check_update_url(url, policy, fetch.hosts);
  if (!checked)
    return fetch_failed(checked.error());
  // Taken once, before the loop, so all redirects share one time budget instead of each request
  // starting a new one.
  const auto started = fetch.clock.steady_now();
  const platform::HttpsCheck still_wanted = [&]() -> std::optional<std::string> {
    if (fetch.cancel.load())
      return "update download cancelled";
    // The cast drops fractions: 599.9 s counts as 599 and goes on, 600.0 s gives 600 > 599 and
    // fails.
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(fetch.clock.steady_now() - started);
    if (elapsed.count() > update_get_deadline.count() - 1)
      return "update download timed out";
    return std::nullopt;
  };

  platform::HttpsRequest request;
  request.headers = {"Accept: application/octet-stream", "Accept-Encoding: identity"};
  if (refresh) {
    request.headers.push_back("Cache-Control: no-cache");
    request.headers.push_back("Pragma: no-cache");
  }
  request.refresh = refresh;
  // Requests use the text that check_update_url returned, not the caller's `url`.
  std::string current = checked->text;
  int redirects = 0;
  for (;;) {
    request.url = current;
    auto answer = fetch.client.get(request, still_wanted, take);
    if (!answer)
      return fetch_failed(answer.error());
    if (is_redirect(answer->status)) {
      if (!answer->location)
        return fetch_failed(Error{"invalid update redirect"});
      if (answer->location->empty())
        return fetch_failed(Error{"empty update redirect"});
      // Tested before the count goes up: five redirects are followed, and a sixth redirect answer
      // fails here with `redirects` at 5.
      if (redirects == max_update_redirects)
        return fetch_failed(Error{"too many update redirects"});
      // A Location may be relative, so it is resolved against the address just requested, not the
      // first one.
      auto resolved = resolve_update_redirect(current, *answer->location);
      if (!resolved)
        return fetch_failed(resolved.error());
      auto next = check_update_url(*resolved, policy, fetch.hosts);
      if (!next)
        return fetch_failed(next.error());
      current = next->text;
      ++redirects;
      continue;
    }
    if (answer->status == 404)
      return std::unexpected(FetchError{FetchErrorKind::receipt_missing, Error{std::string(receipt_missing_message)}});
    if (answer->status != 200)
      return fetch_failed(Error{fmt::format("update server returned HTTP {}", answer->status)});
    return {};
  }
}

FetchResult<std::string> http_get(const UpdateFetch& fetch, std::string_view url, std::size_t limit, HostPolicy policy,
                                  bool refresh) {
  std::string body;
  // The body never grows past `limit`, so the subtraction cannot wrap. With a limit of 10 and 8
  // bytes held, a piece of 3 fails because 3 > 2, while a piece of 2 fits exactly.
  const platform::HttpsBodySink take = [&](std::string_view piece) -> std::optional<std::string> {
    // A piece that would take the body over its limit is never kept.
    if (piece.size() > limit - body.size())
      return "update response exceeds signed size/limit";
    body.append(piece);
    return std::nullopt;
  };
  auto streamed = http_stream(fetch, url, policy, refresh, take);
  // The error is passed on whole, so a caller still sees the `receipt_missing` kind; bytes
  // gathered so far are dropped.
  if (!streamed)
    return std::unexpected(std::move(streamed.error()));
  return body;
}

} // namespace tessaline::update
