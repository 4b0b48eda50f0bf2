#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "app/update/update_settings.hpp"
#include "app/update/update_urls.hpp"
#include "platform/https_client.hpp"
#include "support/clock.hpp"
#include "support/result.hpp"

namespace tessaline::update {

inline constexpr std::string_view update_user_agent = "Tessaline-Windows";
inline constexpr std::chrono::seconds update_get_deadline{600};
inline constexpr int max_update_redirects = 5;
inline constexpr std::string_view receipt_missing_message = "update server returned HTTP 404";

// What a fetch failure is, where callers act on more than its text.
enum class FetchErrorKind {
  other,
  receipt_missing, // the server answered 404
};

struct FetchError {
  FetchErrorKind kind = FetchErrorKind::other;
  Error error;
};

template <typename T> using FetchResult = std::expected<T, FetchError>;

inline std::unexpected<FetchError> fetch_failed(Error error) {
  return std::unexpected(FetchError{FetchErrorKind::other, std::move(error)});
}

// What every GET of update documents uses: the client, the clock of its deadline, the hosts the URL policies name,
// and a flag another thread may set to cancel.
struct UpdateFetch {
  platform::HttpsClient& client;
  const Clock& clock;
  const std::atomic<bool>& cancel;
  UpdateHosts hosts;
};

// One GET of an update document: the URL and every redirect pass check_update_url with the policy; at most 5
// redirects; a body over `limit` bytes fails as soon as it is known; 404 is `receipt_missing`; the whole GET fails
// once more than 599 whole seconds have passed. `refresh` asks every cache on the way for fresh bytes.
// The request loop of every update GET: the URL and every redirect pass check_update_url with the policy; at most 5
// redirects of 301, 302, 303, 307 or 308; 404 is `receipt_missing`, any other status but 200 "update server returned
// HTTP <status>"; the cancel flag and the deadline (the GET fails once more than 599 whole seconds have passed) are
// looked at before each request and each piece of the body. The body of the 200 answer goes to `take` piece by piece.
// `refresh` asks every cache on the way for fresh bytes.
FetchResult<void> http_stream(const UpdateFetch& fetch, std::string_view url, HostPolicy policy, bool refresh,
                              const platform::HttpsBodySink& take);

FetchResult<std::string> http_get(const UpdateFetch& fetch, std::string_view url, std::size_t limit, HostPolicy policy,
                                  bool refresh);

} // namespace tessaline::update
