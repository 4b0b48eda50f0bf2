#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/core/coordinator_command.hpp"
#include "app/core/draw_clutch_setup.hpp"
#include "app/records/control_request.hpp"
#include "app/records/status_record.hpp"
#include "support/channels/queue.hpp"
#include "support/result.hpp"

// What the coordinator uses of the desktop shell: the status file, the settings inbox, the keyboard clutch, the
// input readiness and foreground detection, each a narrow interface that the shell implements above the coordinator.
namespace tessaline::core {

// status.json for the settings window. The coordinator hands over a copy of the record whenever it chooses; the
// snapshot decides whether that copy is worth writing.
class StatusSnapshot {
public:
  virtual ~StatusSnapshot() = default;
  // Skipping a copy (nothing new, or the file is busy) is success too.
  virtual Result<void> write(const records::StatusRecord& record) = 0;
  // The record is the same as at the last call: a snapshot that took that one in may only need its time refreshed.
  virtual Result<void> write_again(const records::StatusRecord& record) { return write(record); }
  // Deletes the snapshot when the coordinator ends; logs its own failure.
  virtual void remove() = 0;
};

class ControlRequestInbox {
public:
  virtual ~ControlRequestInbox() = default;
  // The next request, if any.
  virtual Result<std::optional<records::ControlRequest>> poll_control_inbox() = 0;
};

// true when the clutch engages, false when it releases.
using ClutchMessage = bool;

// The keyboard draw clutch: started once, configured with a draw key, it reports engages and releases of that
// key on its channel. Keystrokes the receiver injected itself never move it.
class KeyboardClutch : public DrawClutch {
public:
  virtual Result<void> start() = 0;
  virtual void stop() = 0;
  // Whether the draw key counts as held at this moment (always false while the clutch is disabled).
  virtual bool is_held() = 0;
  // The engage and release reports, from a successful start until stop; nothing before.
  virtual channels::Receiver<ClutchMessage>* messages() = 0;
  // Disables the clutch and drops the reports not yet read, without reporting a release.
  virtual void disarm() = 0;
};

// What one look at the desktop found: whether injected input is blocked now (the session locked or suspended,
// or another desktop taking the input) and what changed since the last look.
struct InputReadinessChange {
  bool blocked = false;
  bool became_blocked = false;
  bool became_ready = false;
  bool resumed = false; // the system resumed from suspend since the last look
  bool operator==(const InputReadinessChange&) const = default;
};

// Whether the desktop takes injected input, looked at when its state changes and at a steady interval otherwise.
class InputReadiness {
public:
  virtual ~InputReadiness() = default;
  // A look is due when the desktop state changed, or once the interval since the last look has passed.
  virtual bool due(bool state_changed) const = 0;
  virtual InputReadinessChange check(const PowerSessionState& state) = 0;
  // When the next look falls due without a change of the desktop state.
  virtual std::chrono::steady_clock::time_point next_due() const = 0;
};

// The application in front and its window.
struct ForegroundApp {
  std::string exe; // the executable's file name as the system reports it, such as "Krita.exe"; empty when unknown
  std::uint64_t window = 0;

  bool operator==(const ForegroundApp&) const = default;
};

class ForegroundDetector {
public:
  virtual ~ForegroundDetector() = default;
  // Nothing when no application is in front: no window, the receiver's own, or the settings window.
  virtual std::optional<ForegroundApp> foreground_app() = 0;
  // The window in front now, to check that nothing changed while a binding was resolved.
  virtual std::optional<std::uint64_t> foreground_window() = 0;
};

} // namespace tessaline::core
