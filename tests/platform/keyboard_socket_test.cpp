#include "platform/linux/keyboard_socket.hpp"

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

} // namespace
} // namespace tessaline::platform
