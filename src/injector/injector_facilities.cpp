/*
 * Makes the executor's facilities, all from the same desktop. The initializers are positional, so
 * their order must follow the fields of InjectorFacilities.
 */
#include "injector/injector_facilities.hpp"

namespace tessaline::injector {

InjectorFacilities make_injector_facilities(std::shared_ptr<platform::Desktop> desktop) {
  return {platform::make_pen_device_factory(desktop), platform::make_mouse_injector(desktop),
          platform::make_key_injector(desktop),       platform::make_cursor_control(desktop),
          platform::make_key_state(desktop),          platform::make_virtual_screen(desktop),
          platform::make_ui_privilege(desktop),       platform::make_injection_batch(desktop)};
}

} // namespace tessaline::injector
