/*
 * Serves page resources over HTTP to a browser on the same machine. start draws the secret, binds
 * a port and returns once the server thread is running. Each GET is then checked for its host and
 * secret, handed to the Answer callback as a full address, and the result is translated into an
 * httplib response.
 */
#include "platform/linux/webview_asset_server.hpp"

#include <array>
#include <thread>

#include <httplib.h>

#include "support/hex.hpp"

namespace tessaline::platform::linux_os {
namespace {

constexpr std::string_view not_found_body = "Not found";

void answer_not_found(httplib::Response& response) {
  response.status = 404;
  response.set_content(std::string(not_found_body), "text/plain");
}

// The header block "Name: value\r\n…" onto the response; Content-Type goes with the body.
void put_response(const WebResourceResponse& answer, httplib::Response& response) {
  response.status = answer.status;
  std::string content_type = "application/octet-stream";
  std::string_view rest = answer.headers;
  while (!rest.empty()) {
    const auto end = rest.find("\r\n");
    // When no line end is left, substr takes the whole remainder, so the last header needs no
    // closing "\r\n".
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 2);
    const auto colon = line.find(": ");
    // Lines without ": " are skipped, among them a blank one.
    if (colon == std::string_view::npos)
      continue;
    const std::string name(line.substr(0, colon));
    const std::string value(line.substr(colon + 2));
    if (name == "Content-Type")
      content_type = value;
    else
      response.set_header(name, value);
  }
  response.set_content(answer.body, content_type);
}

class LoopbackAssetServer final : public WebViewAssetServer {
public:
  LoopbackAssetServer(std::string secret, Answer answer) : secret_(std::move(secret)), answer_(std::move(answer)) {}
  ~LoopbackAssetServer() override { stop(); }

  Result<void> listen() {
    // The pattern matches every path, so serve alone decides what is answered.
    server_.Get(".*",
                [this](const httplib::Request& request, httplib::Response& response) { serve(request, response); });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
      return fail("could not listen on a loopback port for the settings page");
    // Binding and listening are separate steps so that the port is known here: host_ and origin_
    // are complete before a request thread can read them.
    host_ = "127.0.0.1:" + std::to_string(port_);
    origin_ = "http://" + host_ + "/" + secret_;
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // httplib's stop acts on a running server, so waiting here gives a later stop() something to
    // end before it joins the thread.
    while (!server_.is_running())
      std::this_thread::yield();
    return {};
  }

  const std::string& origin() const override { return origin_; }
  int port() const override { return port_; }
  void stop() override {
    server_.stop();
    // The destructor calls stop() again after an explicit one; by then the thread is no longer
    // joinable.
    if (thread_.joinable())
      thread_.join();
  }

private:
  void serve(const httplib::Request& request, httplib::Response& response) {
    // The closing slash makes the whole segment count: with the secret "ab", "/ab/x" passes and
    // "/abc/x" does not.
    const std::string prefix = "/" + secret_ + "/";
    if (request.get_header_value_count("Host") != 1 || request.get_header_value("Host") != host_ ||
        !request.target.starts_with(prefix))
      return answer_not_found(response);
    // target is the path as requested, query included, so the callback sees both.
    auto answer = answer_("http://" + host_ + request.target);
    if (!answer)
      return answer_not_found(response);
    put_response(*answer, response);
  }

  std::string secret_;
  Answer answer_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::string host_;
  std::string origin_;
};

} // namespace

Result<std::unique_ptr<WebViewAssetServer>> WebViewAssetServer::start(crypto::RandomSource& random, Answer answer) {
  std::array<std::uint8_t, 32> secret{};
  TRY_VOID(random.fill(secret));
  auto server = std::make_unique<LoopbackAssetServer>(hex_encode(secret), std::move(answer));
  TRY_VOID(server->listen());
  return std::unique_ptr<WebViewAssetServer>(std::move(server));
}

} // namespace tessaline::platform::linux_os
