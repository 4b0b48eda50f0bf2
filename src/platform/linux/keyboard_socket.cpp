#include "platform/linux/keyboard_socket.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "platform/linux/system_error.hpp"
#include "platform/linux/window_socket.hpp"

namespace tessaline::platform {
namespace {

// A decimal number in 1..`limit` that makes up the whole of `text`.
std::optional<unsigned> decimal(std::string_view text, unsigned limit) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value == 0 || value > limit)
    return std::nullopt;
  return value;
}

// The next space-separated word, taken off the front of `text`.
std::string_view next_word(std::string_view& text) {
  const auto space = text.find(' ');
  const auto word = text.substr(0, space);
  text = space == std::string_view::npos ? std::string_view{} : text.substr(space + 1);
  return word;
}

} // namespace

std::optional<KeyLine> read_key_line(std::string_view text) {
  KeyLine press;
  const auto verb = next_word(text);
  if (verb != "down" && verb != "up")
    return std::nullopt;
  press.down = verb == "down";
  const auto vk = decimal(next_word(text), 0xFE);
  if (!vk)
    return std::nullopt;
  press.vk = static_cast<std::uint16_t>(*vk);
  if (text.empty())
    return press;
  const auto scan = decimal(next_word(text), 0xFF);
  if (!scan)
    return std::nullopt;
  press.scan = *scan;
  if (text.empty())
    return press;
  if (next_word(text) != "e" || !text.empty())
    return std::nullopt;
  press.extended = true;
  return press;
}

std::string key_line_text(const KeyLine& key) {
  std::string line = std::string(key.down ? "down " : "up ") + std::to_string(key.vk);
  if (key.scan)
    line += " " + std::to_string(*key.scan) + (key.extended ? " e" : "");
  return line;
}

KeyboardSocket::KeyboardSocket(std::shared_ptr<Desktop> desktop, std::filesystem::path path, int socket, int wake)
    : desktop_(std::move(desktop)), path_(std::move(path)), socket_(socket), wake_(wake), thread_([this] { serve(); }) {
}

KeyboardSocket::~KeyboardSocket() {
  const std::uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof one);
  thread_.join();
  ::close(socket_);
  ::close(wake_);
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

Result<std::unique_ptr<KeyboardSocket>> KeyboardSocket::listen(std::shared_ptr<Desktop> desktop,
                                                               std::filesystem::path path) {
  const auto address = TRY(linux_os::unix_address(path));
  const int socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (socket < 0)
    return fail("keyboard socket: {}", linux_os::system_message(errno));
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    ::close(socket);
    return fail("keyboard socket {}: {}", path.string(), linux_os::system_message(error));
  }
  const int wake = ::eventfd(0, EFD_CLOEXEC);
  if (wake < 0) {
    const int error = errno;
    ::close(socket);
    return fail("keyboard socket: {}", linux_os::system_message(error));
  }
  return std::unique_ptr<KeyboardSocket>(new KeyboardSocket(std::move(desktop), std::move(path), socket, wake));
}

void KeyboardSocket::serve() {
  std::array<pollfd, 2> waits{{{socket_, POLLIN, 0}, {wake_, POLLIN, 0}}};
  for (;;) {
    if (::poll(waits.data(), waits.size(), -1) < 0) {
      if (errno == EINTR)
        continue;
      return;
    }
    if (waits[1].revents != 0)
      return;
    std::array<char, 64> buffer{};
    sockaddr_un sender{};
    socklen_t sender_size = sizeof sender;
    const auto received =
        ::recvfrom(socket_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&sender), &sender_size);
    if (received < 0)
      continue;
    std::string_view text(buffer.data(), static_cast<std::size_t>(received));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
      text.remove_suffix(1);
    std::string answer = "ok";
    if (const auto press = read_key_line(text))
      desktop_->press_key(press->vk, press->down, press->scan, press->extended);
    else
      answer = "error expected \"down VK [SCAN [e]]\" or \"up VK [SCAN [e]]\"";
    if (sender_size > sizeof(sa_family_t))
      (void)::sendto(socket_, answer.data(), answer.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&sender),
                     sender_size);
  }
}

std::unique_ptr<KeyboardSocket> keyboard_socket_from_environment(std::shared_ptr<Desktop> desktop) {
  const char* path = std::getenv(std::string(keyboard_socket_variable).c_str());
  if (path == nullptr || *path == '\0')
    return nullptr;
  auto socket = KeyboardSocket::listen(std::move(desktop), path);
  if (!socket) {
    std::cerr << "[desktop] keyboard socket unavailable: " << socket.error().message << "\n";
    return nullptr;
  }
  return std::move(*socket);
}

Result<void> press_key_through_socket(const std::filesystem::path& path, std::uint16_t vk, bool down,
                                      std::chrono::milliseconds limit) {
  return press_key_through_socket(path, KeyLine{vk, down, std::nullopt, false}, limit);
}

Result<void> press_key_through_socket(const std::filesystem::path& path, const KeyLine& key,
                                      std::chrono::milliseconds limit) {
  const auto address = TRY(linux_os::unix_address(path));
  const int socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (socket < 0)
    return fail("keyboard socket: {}", linux_os::system_message(errno));
  // An address of the kernel's choosing, so the answer finds its way back.
  const sa_family_t family = AF_UNIX;
  sockaddr_un own{};
  own.sun_family = family;
  Result<void> outcome;
  const std::string request = key_line_text(key);
  if (::bind(socket, reinterpret_cast<const sockaddr*>(&own), sizeof family) != 0 ||
      ::sendto(socket, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&address), sizeof address) <
          0) {
    outcome = fail("keyboard socket {}: {}", path.string(), linux_os::system_message(errno));
  } else {
    pollfd wait{socket, POLLIN, 0};
    std::array<char, 128> buffer{};
    if (::poll(&wait, 1, static_cast<int>(limit.count())) <= 0) {
      outcome = fail("keyboard socket {}: no answer", path.string());
    } else {
      const auto received = ::recv(socket, buffer.data(), buffer.size(), 0);
      const std::string_view answer(buffer.data(), received > 0 ? static_cast<std::size_t>(received) : 0);
      if (answer != "ok")
        outcome = fail("keyboard socket {}: {}", path.string(), answer);
    }
  }
  ::close(socket);
  return outcome;
}

} // namespace tessaline::platform
