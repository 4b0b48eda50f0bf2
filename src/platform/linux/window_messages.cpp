#include "platform/window_messages.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/linux/system_error.hpp"
#include "platform/linux/window_socket.hpp"

namespace tessaline::platform {

namespace linux_os {

Result<std::filesystem::path> window_socket_path(std::string_view window_class) {
  return named_object_path(window_class, ".sock");
}

Result<sockaddr_un> unix_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof address.sun_path)
    return fail("socket path {} is too long", text);
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

std::array<unsigned char, window_message_size> encode_window_message(const WindowMessage& message) {
  std::array<unsigned char, window_message_size> bytes{};
  const std::uint64_t words[3] = {message.message, message.wparam, message.lparam};
  for (std::size_t word = 0; word < 3; ++word)
    for (std::size_t byte = 0; byte < 8; ++byte)
      bytes[word * 8 + byte] = static_cast<unsigned char>(words[word] >> (8 * byte));
  return bytes;
}

WindowMessage decode_window_message(std::span<const unsigned char, window_message_size> bytes) {
  std::uint64_t words[3] = {0, 0, 0};
  for (std::size_t word = 0; word < 3; ++word)
    for (std::size_t byte = 0; byte < 8; ++byte)
      words[word] |= static_cast<std::uint64_t>(bytes[word * 8 + byte]) << (8 * byte);
  return WindowMessage{words[0], words[1], words[2]};
}

} // namespace linux_os

Result<bool> post_window_message(std::string_view window_class, const WindowMessage& message) {
  auto path = linux_os::window_socket_path(window_class);
  if (!path)
    return std::unexpected(path.error());
  auto address = linux_os::unix_address(*path);
  if (!address)
    return std::unexpected(address.error());
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return linux_os::system_failure(errno);
  const auto bytes = linux_os::encode_window_message(message);
  const auto sent = ::sendto(fd, bytes.data(), bytes.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&*address),
                             sizeof *address);
  const int code = errno;
  ::close(fd);
  if (sent == static_cast<ssize_t>(bytes.size()))
    return true;
  // No socket file, or one that nobody reads any more: there is no such window.
  if (code == ENOENT || code == ECONNREFUSED)
    return false;
  return linux_os::system_failure(code);
}

bool window_exists(std::string_view window_class) {
  auto path = linux_os::window_socket_path(window_class);
  if (!path)
    return false;
  auto address = linux_os::unix_address(*path);
  if (!address)
    return false;
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  const bool alive = ::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0;
  ::close(fd);
  return alive;
}

} // namespace tessaline::platform
