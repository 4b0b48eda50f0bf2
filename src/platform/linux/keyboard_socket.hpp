#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/linux/desktop_recorder.hpp"
#include "support/result.hpp"

namespace tessaline::platform {

// One line of the keyboard socket; no scan code sends the key's own.
struct KeyLine {
  std::uint16_t vk = 0;
  bool down = false;
  std::optional<std::uint32_t> scan;
  bool extended = false;
  bool operator==(const KeyLine&) const = default;
};

// "down VK [SCAN [e]]" or "up VK [SCAN [e]]" (VK 1 to 254, SCAN 1 to 255, decimal); nothing for any other text.
std::optional<KeyLine> read_key_line(std::string_view text);
std::string key_line_text(const KeyLine& key);

// Names the socket on which the process desktop takes keys from another program; unset, it listens nowhere.
inline constexpr std::string_view keyboard_socket_variable = "TESSALINE_KEYBOARD";

// The keyboard of the Linux desktop as another program (a test, a script) works it: a Unix datagram socket where
// each datagram "down VK [SCAN [e]]" or "up VK [SCAN [e]]" (numbers in decimal) presses or releases a key as the
// user at the keyboard would (`Desktop::press_key`): the scan code defaults to the key's on the US layout, and "e"
// sets the extended-key flag. Once the low-level hooks have had the key, "ok" (or "error <reason>" for a datagram it
// cannot read) goes back to the sender.
class KeyboardSocket {
public:
  KeyboardSocket(const KeyboardSocket&) = delete;
  KeyboardSocket& operator=(const KeyboardSocket&) = delete;
  // Stops listening and removes the socket file.
  ~KeyboardSocket();

  // Binds `path` (replacing a stale socket file there) and listens on a thread of its own.
  static Result<std::unique_ptr<KeyboardSocket>> listen(std::shared_ptr<Desktop> desktop, std::filesystem::path path);

private:
  KeyboardSocket(std::shared_ptr<Desktop> desktop, std::filesystem::path path, int socket, int wake);
  void serve();

  std::shared_ptr<Desktop> desktop_;
  std::filesystem::path path_;
  int socket_;
  int wake_; // an eventfd that ends `serve`
  std::thread thread_;
};

// The socket TESSALINE_KEYBOARD names, listening for `desktop`; none when the variable is unset or empty, or when
// the socket cannot be bound (reported on standard error).
std::unique_ptr<KeyboardSocket> keyboard_socket_from_environment(std::shared_ptr<Desktop> desktop);

// Presses (`down`) or releases `vk` through the keyboard socket at `path` and waits at most `limit` for the
// desktop's answer.
Result<void> press_key_through_socket(const std::filesystem::path& path, std::uint16_t vk, bool down,
                                      std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

Result<void> press_key_through_socket(const std::filesystem::path& path, const KeyLine& key,
                                      std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

} // namespace tessaline::platform
