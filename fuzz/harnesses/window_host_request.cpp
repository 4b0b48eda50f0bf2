// A window's control-socket requests: every line reads to a request or a refusal, and a request written back in its
// plain form reads as the same request.
#include <string>

#include <fmt/format.h>

#include "fuzz/support/fuzz_input.hpp"
#include "platform/linux/window_host_request.hpp"

namespace {

using tessaline::platform::linux_os::HostRequest;

// The plain form of a request, built from its fields: a resize with first 800 and second 600
// becomes "resize 800 600". A refused request has no such form and gives an empty text, so the
// caller must sort refusals out before it writes one back.
std::string written(const HostRequest& request) {
  using Kind = HostRequest::Kind;
  switch (request.kind) {
  case Kind::dump:
    return "dump";
  case Kind::activate:
    return "activate";
  case Kind::deactivate:
    return "deactivate";
  case Kind::minimize:
    return "minimize";
  case Kind::maximize:
    return "maximize";
  case Kind::restore:
    return "restore";
  case Kind::foreground:
    return "foreground";
  case Kind::display_change:
    return "display-change";
  case Kind::close:
    return "close";
  case Kind::theme:
    return request.dark ? "theme dark" : "theme light";
  case Kind::dpi:
    return fmt::format("dpi {}", request.first);
  case Kind::resize:
    return fmt::format("resize {} {}", request.first, request.second);
  case Kind::move:
    return fmt::format("move {} {}", request.first, request.second);
  case Kind::refused:
    break;
  }
  return {};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaline;
  const std::string text(fuzz::text_of(fuzz::Bytes(data, size)));
  std::size_t start = 0;
  // With <= the part after the last newline is read even when it is empty: "dump\n" gives "dump"
  // and an empty line, and an empty input gives one empty line.
  while (start <= text.size()) {
    // The last line has no newline, so the search result is cut down to the end of the text.
    const auto end = std::min(text.find('\n', start), text.size());
    const auto request = platform::linux_os::read_host_request(std::string_view(text).substr(start, end - start));
    if (request.kind == HostRequest::Kind::refused) {
      fuzz::require(!request.error.empty(), "a refusal says why");
    } else {
      // Requests are compared, not texts, so a line need not be in the plain form itself.
      fuzz::require(platform::linux_os::read_host_request(written(request)) == request, "a request reads back");
      if (request.kind == HostRequest::Kind::dpi)
        fuzz::require(request.first >= 1 && request.first <= 0xFFFF, "a DPI of 1 to 65535");
      if (request.kind == HostRequest::Kind::resize)
        fuzz::require(request.first >= 0 && request.second >= 0, "no negative size");
    }
    // Steps over the newline. After the last line this is one past the size, which ends the loop:
    // in "dump\nclose" start goes 0, 5, 11.
    start = end + 1;
  }
  return 0;
}
