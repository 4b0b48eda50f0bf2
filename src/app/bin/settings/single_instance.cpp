#include "app/bin/settings/single_instance.hpp"

#include "app/records/settings_window_link.hpp"
#include "platform/named_mutex.hpp"
#include "support/stop_signal.hpp"

namespace tessaline::settings_app {
namespace {

class HeldMutex final : public InstanceHandle {
public:
  explicit HeldMutex(platform::NamedMutexGuard guard) : guard_(std::move(guard)) {}
  ~HeldMutex() override { (void)guard_.release(); }

private:
  platform::NamedMutexGuard guard_;
};

} // namespace

InstanceServices default_instance_services() {
  return InstanceServices{
      []() -> Result<std::optional<std::unique_ptr<InstanceHandle>>> {
        auto guard = TRY(platform::try_acquire_named_mutex(settings_mutex_name));
        if (!guard)
          return std::optional<std::unique_ptr<InstanceHandle>>{};
        return std::optional<std::unique_ptr<InstanceHandle>>{std::make_unique<HeldMutex>(std::move(*guard))};
      },
      records::forward_settings_pane,
      wait_on_system_clock,
  };
}

Result<SingleInstance> ensure_single_settings_instance(std::uint64_t pane_code, const InstanceServices& services) {
  auto handle = TRY(services.acquire());
  if (handle)
    return SingleInstance{InstanceOwner{std::move(*handle)}};
  for (int attempt = 0; attempt < forward_tries; ++attempt) {
    if (services.forward(pane_code))
      break;
    services.sleep(forward_retry_wait);
  }
  return SingleInstance{AlreadyRunning{}};
}

} // namespace tessaline::settings_app
