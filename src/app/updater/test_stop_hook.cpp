#include "app/updater/test_stop_hook.hpp"

#if defined(TESSALINE_UPDATER_STOP_HOOK)
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <string>
#endif

namespace tessaline::updater {

#if defined(TESSALINE_UPDATER_STOP_HOOK)

const update::PassPointHook* test_stop_hook() {
  static const update::PassPointHook* const hook = []() -> const update::PassPointHook* {
    const char* named = std::getenv("TESSALINE_UPDATER_STOP_AT");
    if (named == nullptr || *named == '\0')
      return nullptr;
    static std::atomic<bool> stopped{false};
    static const update::PassPointHook stop = [point = std::string(named)](std::string_view passed) {
      if (passed == point && !stopped.exchange(true))
        ::raise(SIGSTOP);
    };
    return &stop;
  }();
  return hook;
}

#else

const update::PassPointHook* test_stop_hook() { return nullptr; }

#endif

} // namespace tessaline::updater
