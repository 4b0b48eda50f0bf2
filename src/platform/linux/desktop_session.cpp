#include <atomic>
#include <map>
#include <mutex>
#include <optional>

#include "platform/desktop_session.hpp"
#include "platform/linux/input_desktop.hpp"

namespace tessaline::platform {
namespace {

std::atomic<bool> input_desktop{true};

std::mutex switch_hooks_mutex;
std::map<std::uint64_t, std::function<void()>>& switch_hooks() {
  static std::map<std::uint64_t, std::function<void()>> hooks;
  return hooks;
}
std::uint64_t next_switch_hook = 1;

// Session notices reach the listener window as window messages on its socket, so registering needs nothing more.
class LinuxDesktopSessionEvents final : public DesktopSessionEvents {
public:
  ~LinuxDesktopSessionEvents() override { (void)remove_desktop_switch_hook(); }

  Result<void> register_session_notifications() override { return {}; }
  Result<void> unregister_session_notifications() override { return {}; }

  Result<void> install_desktop_switch_hook(std::function<void()> on_switch) override {
    std::lock_guard hold(switch_hooks_mutex);
    if (hook_)
      return fail("a desktop switch hook is already installed");
    hook_ = next_switch_hook++;
    switch_hooks().emplace(*hook_, std::move(on_switch));
    return {};
  }

  Result<void> remove_desktop_switch_hook() override {
    std::lock_guard hold(switch_hooks_mutex);
    if (!hook_)
      return fail("no desktop switch hook is installed");
    switch_hooks().erase(*hook_);
    hook_.reset();
    return {};
  }

private:
  std::optional<std::uint64_t> hook_;
};

} // namespace

std::unique_ptr<DesktopSessionEvents> make_desktop_session_events() {
  return std::make_unique<LinuxDesktopSessionEvents>();
}

bool is_input_desktop() { return input_desktop.load(); }

void set_input_desktop(bool receives_input) {
  input_desktop.store(receives_input);
  std::lock_guard hold(switch_hooks_mutex);
  for (const auto& [id, on_switch] : switch_hooks())
    on_switch();
}

} // namespace tessaline::platform
