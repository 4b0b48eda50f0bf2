#include "app/records/settings_window_link.hpp"

#include "platform/top_level_window.hpp"
#include "platform/window_messages.hpp"

namespace tessaline::records {

bool forward_settings_pane(std::uint64_t pane_code) {
  const auto window = platform::find_window(settings_window_class);
  if (!window || window->process_id == 0)
    return false;
  // Each of these only helps the window come forward; the pane arrives without them.
  (void)platform::allow_set_foreground_window(window->process_id);
  if (window->minimized)
    (void)platform::restore_window(settings_window_class);
  if (window->visible)
    (void)platform::set_foreground_window(settings_window_class);
  const auto posted = platform::post_window_message(settings_window_class, {settings_show_pane_message, pane_code, 0});
  return posted && *posted;
}

} // namespace tessaline::records
