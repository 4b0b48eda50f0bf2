#include "app/bin/settings/quit_watch.hpp"

namespace tessaline::settings_app {

bool QuitWatch::quit_requested() {
  if (!event_)
    return false;
  auto set = event_->is_set();
  if (!set)
    return false;
  if (*set)
    return seen_clear_;
  seen_clear_ = true;
  return false;
}

} // namespace tessaline::settings_app
