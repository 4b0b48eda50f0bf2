#pragma once

#include <sys/un.h>

#include <array>
#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>

#include "platform/runtime_directory.hpp"
#include "platform/window_messages.hpp"
#include "support/result.hpp"

namespace tessaline::platform::linux_os {

// A window is a datagram socket "<class>.sock" in the runtime folder; a message is three little-endian 64-bit words.
inline constexpr std::size_t window_message_size = 24;

Result<std::filesystem::path> window_socket_path(std::string_view window_class);
Result<sockaddr_un> unix_address(const std::filesystem::path& path);
std::array<unsigned char, window_message_size> encode_window_message(const WindowMessage& message);
WindowMessage decode_window_message(std::span<const unsigned char, window_message_size> bytes);

} // namespace tessaline::platform::linux_os
