#include "platform/linux/keyboard_socket.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

#include "tests/support/scratch_environment.hpp"

namespace tessaline::platform {
namespace {

constexpr std::uint16_t left_shift = 0xA0;

TEST(KeyboardSocket, AnotherProgramPressesKeysThroughTheHooks) {
  ::tessaline::testing::ScratchFolder scratch;
  auto desktop = std::make_shared<Desktop>();
  std::vector<std::pair<std::uint64_t, std::uint32_t>> hooked;
  desktop->add_keyboard_hook([&](std::uint64_t message, const LowLevelKeyEvent& event) {
    hooked.emplace_back(message, event.vk);
    return HookAnswer::Pass;
  });
  const auto path = scratch.path() / "keyboard.sock";
  auto socket = KeyboardSocket::listen(desktop, path);
  ASSERT_TRUE(socket) << socket.error().message;

  ASSERT_TRUE(press_key_through_socket(path, left_shift, true));
  EXPECT_TRUE(desktop->key_held(left_shift)) << "the answer comes once the key is down";
  ASSERT_TRUE(press_key_through_socket(path, left_shift, false));
  EXPECT_FALSE(desktop->key_held(left_shift));
  const std::vector<std::pair<std::uint64_t, std::uint32_t>> expected{{wm_keydown, left_shift}, {wm_keyup, left_shift}};
  EXPECT_EQ(hooked, expected);
  EXPECT_EQ(desktop->delivered_keys().size(), 2u);

  socket->reset();
  EXPECT_FALSE(std::filesystem::exists(path)) << "the socket file goes with the listener";
  const auto refused = press_key_through_socket(path, left_shift, true);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("keyboard socket " + path.string() + ": "))
      << refused.error().message;
}

TEST(KeyboardSocket, ListensOnlyWhereTheVariableSays) {
  ::tessaline::testing::ScratchFolder scratch;
  auto desktop = std::make_shared<Desktop>();
  {
    ::tessaline::testing::ScopedEnvironment unset(std::string(keyboard_socket_variable), std::nullopt);
    EXPECT_EQ(keyboard_socket_from_environment(desktop), nullptr);
  }
  const auto path = scratch.path() / "keys.sock";
  ::tessaline::testing::ScopedEnvironment named(std::string(keyboard_socket_variable), path.string());
  auto socket = keyboard_socket_from_environment(desktop);
  ASSERT_NE(socket, nullptr);
  EXPECT_TRUE(press_key_through_socket(path, 0x41, true));
  EXPECT_TRUE(desktop->key_held(0x41));
}

// The answer to one datagram as another program sends it.
std::string raw_answer(const std::filesystem::path& path, std::string_view line) {
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const sa_family_t family = AF_UNIX;
  sockaddr_un own{};
  own.sun_family = family;
  sockaddr_un target{};
  target.sun_family = AF_UNIX;
  std::strncpy(target.sun_path, path.c_str(), sizeof target.sun_path - 1);
  std::string answer = "no answer";
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&own), sizeof family) == 0 &&
      ::sendto(fd, line.data(), line.size(), 0, reinterpret_cast<const sockaddr*>(&target), sizeof target) >= 0) {
    pollfd wait{fd, POLLIN, 0};
    char buffer[128] = {};
    if (::poll(&wait, 1, 5000) > 0) {
      const auto got = ::recv(fd, buffer, sizeof buffer, 0);
      answer.assign(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
    }
  }
  ::close(fd);
  return answer;
}

// The hooks see what Windows would give them: the US-layout scan code unless the line names one, the extended-key
// flag with "e", and the key-up flag on a release.
TEST(KeyboardSocket, ALineMayNameTheScanCodeAndTheExtendedFlag) {
  ::tessaline::testing::ScratchFolder scratch;
  auto desktop = std::make_shared<Desktop>();
  std::vector<LowLevelKeyEvent> hooked;
  desktop->add_keyboard_hook([&](std::uint64_t, const LowLevelKeyEvent& event) {
    hooked.push_back(event);
    return HookAnswer::Pass;
  });
  const auto path = scratch.path() / "keyboard.sock";
  auto socket = KeyboardSocket::listen(desktop, path);
  ASSERT_TRUE(socket) << socket.error().message;
  ASSERT_TRUE(press_key_through_socket(path, 'K', true));
  ASSERT_TRUE(press_key_through_socket(path, 'K', false));
  ASSERT_TRUE(press_key_through_socket(path, {0x0D, true, 0x1C, true}));
  ASSERT_TRUE(press_key_through_socket(path, {0x24, false, 0x47, false}));
  const std::vector<LowLevelKeyEvent> expected{
      {'K', 0x25, 0, 0}, {'K', 0x25, llkhf_up, 0}, {0x0D, 0x1C, llkhf_extended, 0}, {0x24, 0x47, llkhf_up, 0}};
  EXPECT_EQ(hooked, expected);
  EXPECT_EQ(us_layout_scan_code(0xA2), 0x1Du);
  EXPECT_EQ(us_layout_scan_code('1'), 0x02u);
  EXPECT_EQ(us_layout_scan_code('0'), 0x0Bu);
  EXPECT_EQ(us_layout_scan_code(0x7B), 0x58u);

  hooked.clear();
  for (const auto* line : {"down 75 x", "down 75 37 f", "down 75 37 e e", "down 75 0", "down 75 256", "down  75"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(raw_answer(path, line), "error expected \"down VK [SCAN [e]]\" or \"up VK [SCAN [e]]\"");
  }
  EXPECT_EQ(raw_answer(path, "up 75 37 e"), "ok");
  EXPECT_EQ(hooked, (std::vector<LowLevelKeyEvent>{{'K', 37, llkhf_extended | llkhf_up, 0}}));
}

} // namespace
} // namespace tessaline::platform
