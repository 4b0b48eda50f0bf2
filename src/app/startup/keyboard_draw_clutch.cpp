/*
 * Drives the shell's keyboard clutch through the coordinator's interface. The running clutch is
 * held in an optional that start() fills and stop() empties, and holding, messages and disarming
 * depend on it.
 */
#include "app/startup/keyboard_draw_clutch.hpp"

#include <optional>
#include <utility>

namespace tessaline::startup {
namespace {

class HookKeyboardClutch final : public core::KeyboardClutch {
public:
  explicit HookKeyboardClutch(shell::ClutchFacilities facilities) : facilities_(std::move(facilities)) {}
  // Stops a clutch that is still running; after an explicit stop() this does nothing.
  ~HookKeyboardClutch() override { stop(); }

  Result<void> start() override {
    if (running_)
      return fail("keyboard draw clutch is already running");
    // The facilities must be in place before the clutch starts. They are not moved out, so a start
    // after a stop can hand them over again.
    shell::use_clutch_facilities(facilities_);
    auto started = shell::start_keyboard_clutch();
    if (!started)
      return std::unexpected(started.error());
    running_.emplace(std::move(*started));
    return {};
  }

  void stop() override {
    if (!running_)
      return;
    running_->stop();
    running_.reset();
  }

  Result<void> configure(std::string_view key_name, bool enabled) override {
    // Does not look at running_, so the key can be configured before start().
    return shell::configure_keyboard_clutch(key_name, enabled);
  }

  bool is_held() override { return running_ && shell::clutch_key_held(); }

  // Points into running_, so the pointer must not be used after stop().
  channels::Receiver<core::ClutchMessage>* messages() override { return running_ ? &running_->receiver() : nullptr; }

  void disarm() override {
    if (running_)
      shell::disarm_keyboard_clutch(*running_);
  }

private:
  shell::ClutchFacilities facilities_;
  std::optional<shell::KeyboardClutch> running_;
};

} // namespace

std::unique_ptr<core::KeyboardClutch> keyboard_draw_clutch(shell::ClutchFacilities facilities) {
  return std::make_unique<HookKeyboardClutch>(std::move(facilities));
}

} // namespace tessaline::startup
