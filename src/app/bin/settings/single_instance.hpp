#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/bin/settings/settings_main.hpp"
#include "support/result.hpp"

namespace tessaline::settings_app {

inline constexpr int forward_tries = 40;
inline constexpr std::chrono::milliseconds forward_retry_wait{25};

struct InstanceServices {
  // The session's settings mutex: its handle, nothing when another instance holds it, or the error.
  std::function<Result<std::optional<std::unique_ptr<InstanceHandle>>>()> acquire;
  // Hands the pane code to the running window; false when that did not work.
  std::function<bool(std::uint64_t pane_code)> forward;
  std::function<void(std::chrono::milliseconds)> sleep;
};

InstanceServices default_instance_services();

// Owner, or already running once the pane was handed over (up to 40 tries, 25 ms after each failed one: about a
// second for a first instance that has not made its window yet).
Result<SingleInstance> ensure_single_settings_instance(std::uint64_t pane_code, const InstanceServices& services);

} // namespace tessaline::settings_app
