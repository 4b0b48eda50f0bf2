#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/webview_runtime.hpp"
#include "support/crypto/random_source.hpp"
#include "support/result.hpp"

namespace tessaline::platform::linux_os {

// The loopback server the Linux browser control loads the page from. It listens on 127.0.0.1 at a port of the
// system's choosing, and every address it serves begins with "http://127.0.0.1:PORT/SECRET/", SECRET being 32
// random bytes as 64 hex digits, fresh for each server. A request with another first path segment, without one,
// or with a Host header other than "127.0.0.1:PORT" is answered 404 "Not found" before `answer` is asked, so
// neither another local user nor a page reached through a rebound DNS name can read the page.
class WebViewAssetServer {
public:
  // `answer(uri)` gives the response for the whole address, or nothing for 404; it runs on the server's threads.
  using Answer = std::function<std::optional<WebResourceResponse>(std::string_view uri)>;

  static Result<std::unique_ptr<WebViewAssetServer>> start(crypto::RandomSource& random, Answer answer);
  virtual ~WebViewAssetServer() = default;

  // "http://127.0.0.1:PORT/SECRET"
  virtual const std::string& origin() const = 0;
  virtual int port() const = 0;
  // Stops answering; the port is closed when this returns.
  virtual void stop() = 0;
};

} // namespace tessaline::platform::linux_os
