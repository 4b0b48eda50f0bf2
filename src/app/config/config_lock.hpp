#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "app/config/config_path.hpp"
#include "platform/named_mutex.hpp"
#include "support/result.hpp"

namespace tessaline::config {

// Both programs take this mutex around every read-modify-write of config.toml.
inline constexpr std::string_view config_mutex_name = "Local\\Brantmoor.Tessaline.Config.v1";

inline constexpr std::string_view no_home_folder_error = "could not resolve home directory";

// One held acquisition of the configuration lock. Not copyable; released on the thread that took it.
class ConfigLock {
public:
  explicit ConfigLock(platform::NamedMutexGuard guard) : guard_(std::move(guard)) {}
  ConfigLock(ConfigLock&&) noexcept = default;
  ConfigLock& operator=(ConfigLock&&) noexcept = default;
  ConfigLock(const ConfigLock&) = delete;
  ConfigLock& operator=(const ConfigLock&) = delete;
  // Dropping a lock that was not released (an early return) gives it back and ignores the outcome.
  ~ConfigLock() = default;

  // Gives the mutex back and closes the handle; the first failure is returned. Releasing a lock that no longer
  // holds a handle is a broken invariant and ends the process.
  Result<void> release() &&;

private:
  std::optional<platform::NamedMutexGuard> guard_;
};

// Waits without a time limit; a holder that died counts as released.
Result<ConfigLock> lock_config();
// One attempt: nothing when another thread or process holds the lock (busy is not an error).
// Only the receiver's change watcher uses it, so a long edit in the settings program never stalls pen input.
Result<std::optional<ConfigLock>> try_lock_config();

// Runs `body` while `lock` is held and releases it. The body's error wins over a release error; a release error
// wins over the body's value, even when the body already saved.
template <typename Lock, typename Body, typename... Args>
auto run_under_lock(Result<Lock> lock, Body&& body, Args&&... args) -> std::invoke_result_t<Body, Args...> {
  if (!lock)
    return std::unexpected(lock.error());
  auto result = std::forward<Body>(body)(std::forward<Args>(args)...);
  auto released = std::move(*lock).release();
  if (!result)
    return result;
  if (!released)
    return std::unexpected(released.error());
  return result;
}

// The shape of every locked operation: resolve config.toml, take the lock, run `body(path)`, release.
// Without a home folder it fails with "could not resolve home directory" and the body does not run.
template <typename Body>
auto with_config_lock(Body&& body) -> std::invoke_result_t<Body, const std::filesystem::path&> {
  auto path = config_file_path();
  if (!path)
    return fail(std::string(no_home_folder_error));
  return run_under_lock(lock_config(), std::forward<Body>(body), static_cast<const std::filesystem::path&>(*path));
}

} // namespace tessaline::config
