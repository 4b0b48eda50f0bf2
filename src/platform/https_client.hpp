#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace tessaline::platform {

// One HTTPS GET exactly as asked: the client follows no redirect and sends no credentials of its own.
struct HttpsRequest {
  std::string url;                  // https, already checked by the caller
  std::vector<std::string> headers; // "Name: value"
  bool refresh = false;             // past every cache on the way (the caller's headers say so to the servers)
};

// The system reads a Location header into a buffer of this many UTF-16 units, its terminating zero included; an
// exchange whose Location does not fit fails with the system's message.
inline constexpr std::size_t location_buffer_units = 8192;

struct HttpsAnswer {
  long status = 0;
  std::optional<std::string> location; // the Location header of a redirect answer
};

// Called before each hop and each piece of the body (and while waiting for either): a text ends the request with
// that error, nothing lets it go on.
using HttpsCheck = std::function<std::optional<std::string>()>;
// Takes each piece of the body of a 200 answer as it arrives; a text ends the request with that error.
using HttpsBodySink = std::function<std::optional<std::string>(std::string_view)>;

class HttpsClient {
public:
  virtual ~HttpsClient() = default;
  // The answer's status and Location; the body of a 200 answer went to `body`. A failed exchange gives the
  // system's message, or the text `check` or `body` gave.
  virtual Result<HttpsAnswer> get(const HttpsRequest& request, const HttpsCheck& check, const HttpsBodySink& body) = 0;
};

struct HttpsClientOptions {
  std::string user_agent;
  // Each of resolving, connecting, sending and receiving.
  std::chrono::milliseconds step_timeout{15000};
};

// The system's HTTPS client with its proxy settings and trusted roots. On Linux libcurl; in builds made with the
// test update values it also trusts the test CA and follows TESSALINE_UPDATE_CONNECT_TO (README).
std::unique_ptr<HttpsClient> make_https_client(HttpsClientOptions options);

} // namespace tessaline::platform
