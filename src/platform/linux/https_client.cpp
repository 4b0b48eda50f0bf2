#include "platform/https_client.hpp"

#include <cstdlib>
#include <memory>
#include <mutex>

#include <curl/curl.h>

#include "support/utf8.hpp"

namespace tessaline::platform {
namespace {

using EasyHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// What the callbacks of one transfer share with the call that runs it.
struct Transfer {
  CURL* handle = nullptr;
  const HttpsCheck* check = nullptr;
  const HttpsBodySink* body = nullptr;
  std::optional<std::string> stopped_with;
  bool body_skipped = false;
};

std::size_t take_body(char* data, std::size_t size, std::size_t count, void* context) {
  auto& transfer = *static_cast<Transfer*>(context);
  const std::size_t length = size * count;
  long status = 0;
  curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) {
    // Only a 200 answer has a body anyone reads; the rest of another answer is not waited for.
    transfer.body_skipped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  if (auto stop = (*transfer.check)()) {
    transfer.stopped_with = std::move(stop);
    return CURL_WRITEFUNC_ERROR;
  }
  if (auto refused = (*transfer.body)(std::string_view(data, length))) {
    transfer.stopped_with = std::move(refused);
    return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

// A header's value without the white space around it; libcurl leaves the line's CR in an empty one.
std::string field_value(std::string_view raw) {
  constexpr std::string_view space = " \t\r\n";
  const auto first = raw.find_first_not_of(space);
  if (first == std::string_view::npos)
    return {};
  return std::string(raw.substr(first, raw.find_last_not_of(space) - first + 1));
}

// How long `text` is as the system stores it; bytes that are not UTF-8 widen to one unit each.
std::size_t utf16_units(std::string_view text) {
  if (auto wide = utf8_to_utf16(text))
    return wide->size();
  return text.size();
}

int watch_progress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(context);
  if (auto stop = (*transfer.check)()) {
    transfer.stopped_with = std::move(stop);
    return 1;
  }
  return 0;
}

// Builds made for tests against a loopback server trust the test CA and may send a test host's connection to the
// loopback port named in TESSALINE_UPDATE_CONNECT_TO ("host:443:127.0.0.1:port", libcurl's connect-to form). No
// other build has either.
void apply_test_routing(CURL* handle, HeaderList& connect_to) {
#if defined(TESSALINE_UPDATE_TEST_CA_FILE)
  curl_easy_setopt(handle, CURLOPT_CAINFO, TESSALINE_UPDATE_TEST_CA_FILE);
  if (const char* route = std::getenv("TESSALINE_UPDATE_CONNECT_TO"); route != nullptr && *route != '\0') {
    connect_to.reset(curl_slist_append(nullptr, route));
    curl_easy_setopt(handle, CURLOPT_CONNECT_TO, connect_to.get());
  }
#else
  (void)handle;
  (void)connect_to;
#endif
}

class CurlHttpsClient final : public HttpsClient {
public:
  explicit CurlHttpsClient(HttpsClientOptions options) : options_(std::move(options)) {
    static std::once_flag initialized;
    std::call_once(initialized, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  }

  Result<HttpsAnswer> get(const HttpsRequest& request, const HttpsCheck& check, const HttpsBodySink& body) override {
    if (auto stop = check())
      return fail(std::move(*stop));
    EasyHandle handle(curl_easy_init(), &curl_easy_cleanup);
    if (!handle)
      return fail("update HTTP operation failed: cannot create a transfer");
    HeaderList headers(nullptr, &curl_slist_free_all);
    for (const auto& header : request.headers) {
      curl_slist* grown = curl_slist_append(headers.get(), header.c_str());
      if (grown == nullptr)
        return fail("update HTTP operation failed: out of memory");
      (void)headers.release();
      headers.reset(grown);
    }
    HeaderList connect_to(nullptr, &curl_slist_free_all);
    Transfer transfer{handle.get(), &check, &body, std::nullopt};
    char error_text[CURL_ERROR_SIZE] = {};
    CURL* h = handle.get();
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, options_.user_agent.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.step_timeout.count()));
    // Sending and receiving have no time-out of their own in libcurl: a transfer that stalls for as long fails.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(
        h, CURLOPT_LOW_SPEED_TIME,
        static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(options_.step_timeout).count()));
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &take_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &watch_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    apply_test_routing(h, connect_to);

    const CURLcode performed = curl_easy_perform(h);
    if (transfer.stopped_with)
      return fail(std::move(*transfer.stopped_with));
    if (performed != CURLE_OK && !(performed == CURLE_WRITE_ERROR && transfer.body_skipped))
      return fail("{}", error_text[0] != '\0' ? error_text : curl_easy_strerror(performed));
    HttpsAnswer answer;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status);
    curl_header* location = nullptr;
    if (curl_easy_header(h, "Location", 0, CURLH_HEADER, -1, &location) == CURLHE_OK && location != nullptr) {
      answer.location = field_value(location->value);
      if (utf16_units(*answer.location) >= location_buffer_units)
        return fail("update HTTP operation failed: The data area passed to a system call is too small.");
    }
    return answer;
  }

private:
  HttpsClientOptions options_;
};

} // namespace

std::unique_ptr<HttpsClient> make_https_client(HttpsClientOptions options) {
  return std::make_unique<CurlHttpsClient>(std::move(options));
}

} // namespace tessaline::platform
