#include "platform/thread_name.hpp"

#include <pthread.h>

#include <string>

namespace tessaline::platform {

void name_current_thread(std::string_view name) {
  // Linux keeps 15 bytes of a thread's name.
  const std::string kept(name.substr(0, 15));
  (void)pthread_setname_np(pthread_self(), kept.c_str());
}

} // namespace tessaline::platform
