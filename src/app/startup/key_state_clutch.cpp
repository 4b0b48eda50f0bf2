/*
 * Turns a polled key state into press and release messages. Each poll reads the configured key and
 * passes it to report(), which sends only when the state differs from the last one reported. The
 * channel exists from construction, so its receiver can be taken before start().
 */
#include "app/startup/key_state_clutch.hpp"

#include <array>
#include <utility>

#include "support/channels/queue.hpp"

namespace tessaline::startup {
namespace {

class KeyStateClutch final : public core::KeyboardClutch {
public:
  explicit KeyStateClutch(std::unique_ptr<platform::KeyState> keys) : keys_(std::move(keys)) {
    auto [tx, rx] = channels::unbounded<core::ClutchMessage>();
    tx_.emplace(std::move(tx));
    rx_.emplace(std::move(rx));
  }

  Result<void> start() override {
    // The constructor accepts a null key state; it is refused here, while is_held() just answers
    // false for it.
    if (!keys_)
      return fail("keyboard state is unavailable");
    return {};
  }
  // Drops the sender; later polls still update held_ but send nothing.
  void stop() override { tx_.reset(); }

  Result<void> configure(std::string_view key_name, bool enabled) override {
    // Looked up before anything is changed, so an unknown name leaves the earlier key and setting
    // in force.
    const auto vk = clutch_key_vk(key_name);
    if (!vk)
      return fail("unknown draw-clutch key '{}'", key_name);
    vk_ = *vk;
    enabled_ = enabled;
    // Disabling sends the release of a key last reported as held, so the reader is not left with a
    // press that has no end.
    if (!enabled_)
      report(false);
    return {};
  }

  bool is_held() override { return enabled_ && keys_ && keys_->is_held(vk_); }

  channels::Receiver<core::ClutchMessage> take_messages() override {
    // Call at most once: this hands over the only receiver.
    auto rx = std::move(*rx_);
    rx_.reset();
    return rx;
  }

  void poll() override { report(is_held()); }

private:
  void report(bool held) {
    // Polls that read up, down, down, up send 1 and then 0. After a change of key the same
    // comparison reports the old key's release if the new key is up.
    if (held == held_)
      return;
    held_ = held;
    if (tx_)
      (void)tx_->try_send(held ? 1 : 0);
  }

  std::unique_ptr<platform::KeyState> keys_;
  std::optional<channels::Sender<core::ClutchMessage>> tx_;
  std::optional<channels::Receiver<core::ClutchMessage>> rx_;
  // LeftShift in the table below, until configure() picks another key.
  std::uint16_t vk_ = 0xA0;
  bool enabled_ = false;
  bool held_ = false;
};

} // namespace

std::optional<std::uint16_t> clutch_key_vk(std::string_view key_name) {
  static constexpr std::array<std::pair<std::string_view, std::uint16_t>, 6> keys{{{"LeftShift", 0xA0},
                                                                                   {"RightShift", 0xA1},
                                                                                   {"LeftControl", 0xA2},
                                                                                   {"RightControl", 0xA3},
                                                                                   {"LeftAlt", 0xA4},
                                                                                   {"RightAlt", 0xA5}}};
  // Names match exactly, including case: "LeftAlt" gives 0xA4, "leftalt" gives none.
  for (const auto& [name, vk] : keys)
    if (name == key_name)
      return vk;
  return std::nullopt;
}

std::unique_ptr<core::KeyboardClutch> key_state_clutch(std::unique_ptr<platform::KeyState> keys) {
  return std::make_unique<KeyStateClutch>(std::move(keys));
}

} // namespace tessaline::startup
