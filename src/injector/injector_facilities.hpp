#pragma once

#include <memory>

#include "platform/cursor_control.hpp"
#include "platform/desktop.hpp"
#include "platform/desktop_ui_privilege.hpp"
#include "platform/desktop_virtual_screen.hpp"
#include "platform/injection_batch.hpp"
#include "platform/key_injector.hpp"
#include "platform/key_state.hpp"
#include "platform/mouse_injector.hpp"
#include "platform/pen_device.hpp"

namespace tessaline::injector {

// The desktop facilities the executor acts through, each made by its own factory.
struct InjectorFacilities {
  std::unique_ptr<platform::PenDeviceFactory> pens;
  std::unique_ptr<platform::MouseInjector> mouse;
  std::unique_ptr<platform::KeyInjector> keys;
  std::unique_ptr<platform::CursorControl> cursor;
  std::unique_ptr<platform::KeyState> key_state;
  std::unique_ptr<platform::VirtualScreen> screen;
  std::unique_ptr<platform::UiPrivilege> ui_privilege;
  // Open while a list of commands runs, so one sample's inputs are handed on together.
  std::unique_ptr<platform::InjectionBatch> batch;
};

InjectorFacilities make_injector_facilities(std::shared_ptr<platform::Desktop> desktop = platform::process_desktop());

} // namespace tessaline::injector
