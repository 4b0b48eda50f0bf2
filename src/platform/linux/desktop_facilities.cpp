// The desktop facilities of the Linux build: thin views of the one recording desktop.
#include <memory>
#include <utility>

#include "platform/cursor_control.hpp"
#include "platform/desktop_ui_privilege.hpp"
#include "platform/desktop_virtual_screen.hpp"
#include "platform/display_source.hpp"
#include "platform/dpi_awareness.hpp"
#include "platform/injection_batch.hpp"
#include "platform/key_injector.hpp"
#include "platform/key_state.hpp"
#include "platform/linux/desktop_recorder.hpp"
#include "platform/linux/desktop_screen_from_displays.hpp"
#include "platform/linux/json_display_source.hpp"
#include "platform/linux/keyboard_socket.hpp"
#include "platform/mouse_injector.hpp"
#include "platform/pen_device.hpp"

namespace tessaline::platform {
namespace {

// Stands for one id in the desktop's set of live pen devices. The shared pointer keeps the desktop
// alive at least until the destructor has given that id back.
class LinuxPenDevice final : public PenDevice {
public:
  LinuxPenDevice(std::shared_ptr<Desktop> desktop, std::uint64_t id) : desktop_(std::move(desktop)), id_(id) {}
  // The body runs before the members are destroyed, so desktop_ is still valid here. Once the id
  // is erased, inject_pen answers E_HANDLE for it.
  ~LinuxPenDevice() override { desktop_->destroy_pen_device(id_); }
  DesktopResult<void> inject(const PenFrame& frame) override { return desktop_->inject_pen(id_, frame); }

private:
  std::shared_ptr<Desktop> desktop_;
  std::uint64_t id_;
};

class LinuxPenDeviceFactory final : public PenDeviceFactory {
public:
  explicit LinuxPenDeviceFactory(std::shared_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}
  DesktopResult<std::unique_ptr<PenDevice>> create() override {
    // The desktop hands out the id before the device object exists, so a failure here leaves
    // nothing to give back.
    auto id = desktop_->create_pen_device();
    if (!id)
      return std::unexpected(id.error());
    // The pointer is copied, not moved, because the factory needs its own for the next create().
    return std::make_unique<LinuxPenDevice>(desktop_, *id);
  }

private:
  std::shared_ptr<Desktop> desktop_;
};

class LinuxMouseInjector final : public MouseInjector {
public:
  explicit LinuxMouseInjector(std::shared_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}
  // The result may cover fewer inputs than were passed. With an elevated foreground window and no
  // scripted result, three inputs give inserted 0 and ERROR_ACCESS_DENIED.
  InsertResult send(std::span<const MouseInput> inputs) override { return desktop_->send_mouse(inputs); }

private:
  std::shared_ptr<Desktop> desktop_;
};

class LinuxKeyInjector final : public KeyInjector {
public:
  explicit LinuxKeyInjector(std::shared_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}
  // The keyboard hooks run on the calling thread before this returns, so a caller must not hold a
  // lock that a hook also needs.
  InsertResult send(std::span<const KeyInput> inputs) override { return desktop_->send_keys(inputs); }

private:
  std::shared_ptr<Desktop> desktop_;
};

class LinuxCursorControl final : public CursorControl {
public:
  explicit LinuxCursorControl(std::shared_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}
  // Reading can also move the cursor: the desktop looks up its screen first and pulls the cursor
  // back inside if the screen changed.
  DesktopResult<DesktopPoint> position() override { return desktop_->cursor_position(); }
  CursorSetOutcome set_position(DesktopPoint point) override { return desktop_->set_cursor_position(point); }
  // An empty rect lifts the clip. The desktop reports no failure for this call, so the answer is
  // success in either case.
  DesktopResult<void> clip(std::optional<DesktopRect> rect) override {
    desktop_->clip_cursor(rect);
    return {};
  }

private:
  std::shared_ptr<Desktop> desktop_;
};

class LinuxKeyState final : public KeyState {
public:
  explicit LinuxKeyState(std::shared_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}
  // The lookup is by exact code: holding 0xA4 does not make 0x12 count as held.
  bool is_held(std::uint16_t vk) override { return desktop_->key_held(vk); }

private:
  std::shared_ptr<Desktop> desktop_;
};

class LinuxVirtualScreen final : public VirtualScreen {
public:
  explicit LinuxVirtualScreen(std::shared_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}
  DesktopRect read() override { return desktop_->virtual_screen(); }

private:
  std::shared_ptr<Desktop> desktop_;
};

class LinuxUiPrivilege final : public UiPrivilege {
public:
  explicit LinuxUiPrivilege(std::shared_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}
  std::uint32_t foreground_process_id() override { return desktop_->foreground_process_id(); }

private:
  std::shared_ptr<Desktop> desktop_;
};

class LinuxDpiAwareness final : public DpiAwareness {
public:
  explicit LinuxDpiAwareness(std::shared_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}
  // The desktop keeps one context for the whole process, so every thread gets the same answer.
  DpiAwarenessContext thread_context() override { return desktop_->dpi_context(); }
  DesktopResult<void> set_process_context(DpiAwarenessContext context) override {
    return desktop_->set_dpi_context(context);
  }

private:
  std::shared_ptr<Desktop> desktop_;
};

// Opens are counted by the desktop, so each open() needs its close(). A missing close leaves later
// log lines in memory until the desktop is destroyed, and the virtual screen is not looked up
// again meanwhile.
class LinuxInjectionBatch final : public InjectionBatch {
public:
  explicit LinuxInjectionBatch(std::shared_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}
  void open() override { desktop_->open_injection_batch(); }
  void close() override { desktop_->close_injection_batch(); }

private:
  std::shared_ptr<Desktop> desktop_;
};

} // namespace

// Builds the desktop on the first call and returns the same one afterwards. The environment is
// read for it only that once, so later changes to the variables have no effect here.
std::shared_ptr<Desktop> process_desktop() {
  static const auto desktop = [] {
    auto options = desktop_options_from_environment();
    // Nothing in the receiver reads the records back; the injection log is what shows the inputs.
    options.record_window = 256;
    // The virtual screen follows the displays this machine reports, as GetSystemMetrics does on Windows.
    options.virtual_screen_source =
        linux_desktop::virtual_screen_from(linux_desktop::display_records_from_environment());
    return std::make_shared<Desktop>(std::move(options));
  }();
  // Another program may work this desktop's keyboard; the socket goes before the desktop at exit.
  static const auto keyboard = keyboard_socket_from_environment(desktop);
  return desktop;
}

// This factory and the ones below take the pointer by value and move it into the facility.
// Facilities given the same desktop share its state: a move sent through the mouse injector shows
// up in the cursor control's position.
std::unique_ptr<PenDeviceFactory> make_pen_device_factory(std::shared_ptr<Desktop> desktop) {
  return std::make_unique<LinuxPenDeviceFactory>(std::move(desktop));
}
std::unique_ptr<MouseInjector> make_mouse_injector(std::shared_ptr<Desktop> desktop) {
  return std::make_unique<LinuxMouseInjector>(std::move(desktop));
}
std::unique_ptr<KeyInjector> make_key_injector(std::shared_ptr<Desktop> desktop) {
  return std::make_unique<LinuxKeyInjector>(std::move(desktop));
}
std::unique_ptr<CursorControl> make_cursor_control(std::shared_ptr<Desktop> desktop) {
  return std::make_unique<LinuxCursorControl>(std::move(desktop));
}
std::unique_ptr<KeyState> make_key_state(std::shared_ptr<Desktop> desktop) {
  return std::make_unique<LinuxKeyState>(std::move(desktop));
}
std::unique_ptr<VirtualScreen> make_virtual_screen(std::shared_ptr<Desktop> desktop) {
  return std::make_unique<LinuxVirtualScreen>(std::move(desktop));
}
std::unique_ptr<UiPrivilege> make_ui_privilege(std::shared_ptr<Desktop> desktop) {
  return std::make_unique<LinuxUiPrivilege>(std::move(desktop));
}
std::unique_ptr<DpiAwareness> make_dpi_awareness(std::shared_ptr<Desktop> desktop) {
  return std::make_unique<LinuxDpiAwareness>(std::move(desktop));
}
// The batch has to be made from the desktop the injectors use, since the count of open batches
// belongs to that desktop.
std::unique_ptr<InjectionBatch> make_injection_batch(std::shared_ptr<Desktop> desktop) {
  return std::make_unique<LinuxInjectionBatch>(std::move(desktop));
}

} // namespace tessaline::platform
