#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "platform/runtime_directory.hpp"

namespace tessaline::testing {

// A live window of `window_class` as the programs find it on Linux (a datagram socket in the runtime folder), which
// counts what is posted to it: message, wParam and lParam.
class WindowStandIn {
public:
  using Message = std::array<std::uint64_t, 3>;

  explicit WindowStandIn(std::string_view window_class) {
    auto path = platform::named_object_path(window_class, ".sock");
    if (!path)
      throw std::runtime_error(path.error().message);
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path->c_str(), sizeof address.sun_path - 1);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("the window stand-in could not open its socket");
  }
  ~WindowStandIn() { ::close(fd_); }
  WindowStandIn(const WindowStandIn&) = delete;
  WindowStandIn& operator=(const WindowStandIn&) = delete;

  // Takes what arrived, waiting for the `count`-th message at most `bound` (a broken sender must not hang the test);
  // every message is remembered.
  std::size_t received(std::size_t count, std::chrono::milliseconds bound) {
    for (;;) {
      pollfd ready{fd_, POLLIN, 0};
      const int timeout = messages_.size() >= count ? 0 : static_cast<int>(bound.count());
      if (::poll(&ready, 1, timeout) <= 0)
        return messages_.size();
      std::array<unsigned char, 24> bytes{};
      if (::recv(fd_, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
        continue;
      Message words{};
      for (std::size_t word = 0; word < 3; ++word)
        for (std::size_t byte = 0; byte < 8; ++byte)
          words[word] |= static_cast<std::uint64_t>(bytes[word * 8 + byte]) << (8 * byte);
      messages_.push_back(words);
    }
  }
  const std::vector<Message>& messages() const { return messages_; }

private:
  int fd_ = -1;
  std::vector<Message> messages_;
};

} // namespace tessaline::testing
