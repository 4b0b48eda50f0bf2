/*
 * Reduces the bundle of services to a table of names and set-or-not flags, then turns the first
 * unset entry into an error. run_coordinator calls it before building the Coordinator, whose
 * constructor dereferences clock, random and status_snapshot without testing them.
 */
#include "app/core/coordinator_services.hpp"

#include <string_view>
#include <utility>

namespace tessaline::core {

Result<void> check_coordinator_services(const CoordinatorServices& services) {
  const auto& facilities = services.injector;
  // Row order decides which gap is reported: with mouse and clock both null, the error names
  // injector.mouse. A new required member needs a row here, or its absence goes unnoticed;
  // watch_config_file and timings have none because they carry defaults.
  const std::pair<std::string_view, bool> members[] = {
      {"injector.pens", facilities.pens != nullptr},
      {"injector.mouse", facilities.mouse != nullptr},
      {"injector.keys", facilities.keys != nullptr},
      {"injector.cursor", facilities.cursor != nullptr},
      {"injector.key_state", facilities.key_state != nullptr},
      {"injector.screen", facilities.screen != nullptr},
      {"injector.ui_privilege", facilities.ui_privilege != nullptr},
      {"injector.batch", facilities.batch != nullptr},
      {"injector_log", services.injector_log != nullptr},
      {"display_source", services.display_source != nullptr},
      {"open_trust_store", static_cast<bool>(services.open_trust_store)},
      {"multiplexer_address", !services.multiplexer_address.empty()},
      {"make_usb_transport", static_cast<bool>(services.make_usb_transport)},
      {"make_bluetooth_transport", static_cast<bool>(services.make_bluetooth_transport)},
      {"make_wifi_manager", static_cast<bool>(services.make_wifi_manager)},
      {"clutch", services.clutch != nullptr},
      {"input_readiness", services.input_readiness != nullptr},
      {"status_snapshot", services.status_snapshot != nullptr},
      {"control_inbox", services.control_inbox != nullptr},
      {"foreground", services.foreground != nullptr},
      {"config_files", services.config_files != nullptr},
      {"shortcut_source", services.shortcut_source != nullptr},
      {"gesture_matcher", services.gesture_matcher != nullptr},
      {"clock", services.clock != nullptr},
      {"random", services.random != nullptr},
  };
  // Only presence is tested, so a malformed but non-empty multiplexer_address passes.
  for (const auto& [name, set] : members) {
    if (!set)
      return fail("coordinator service not set: {}", name);
  }
  // Nothing was called or moved from, so the caller can still move the services into the
  // coordinator.
  return {};
}

} // namespace tessaline::core
