#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/core/draw_clutch_setup.hpp"
#include "app/records/control_request.hpp"
#include "app/records/status_record.hpp"
#include "support/channels/queue.hpp"
#include "support/result.hpp"

// What the coordinator uses of the desktop shell: the status file, the settings inbox, the keyboard clutch and
// foreground detection, each a narrow interface that the shell implements above the coordinator.
namespace tessaline::core {

// status.json for the settings window. The coordinator hands over a copy of the record whenever it chooses; the
// snapshot decides whether that copy is worth writing.
class StatusSnapshot {
public:
  virtual ~StatusSnapshot() = default;
  // Skipping a copy (nothing new, or the file is busy) is success too.
  virtual Result<void> write(const records::StatusRecord& record) = 0;
  // Deletes the snapshot when the coordinator ends; logs its own failure.
  virtual void remove() = 0;
};

class ControlRequestInbox {
public:
  virtual ~ControlRequestInbox() = default;
  // The next request, if any.
  virtual Result<std::optional<records::ControlRequest>> poll_control_inbox() = 0;
};

// A press (1) or a release (0) of the clutch key.
using ClutchMessage = std::uint8_t;

// The keyboard clutch: started once, configured with a key, it reports presses and releases of that key on its
// channel. Keystrokes the receiver injected itself never move it.
class KeyboardClutch : public DrawClutch {
public:
  virtual Result<void> start() = 0;
  virtual void stop() = 0;
  // Whether the clutch key is held at this moment (always false while the clutch is disabled).
  virtual bool is_held() = 0;
  // The receiving end of the press/release channel; taken once, by the coordinator.
  virtual channels::Receiver<ClutchMessage> take_messages() = 0;
  // Looks at the key now and reports a change; the coordinator calls it on its 30 ms tick for clutches that are
  // not driven by a hook of their own.
  virtual void poll() {}
};

// The application in front and its window.
struct ForegroundApp {
  std::string process_name; // the executable's file name, such as "Procreate.exe"
  std::uint64_t window = 0;

  bool operator==(const ForegroundApp&) const = default;
};

class ForegroundDetector {
public:
  virtual ~ForegroundDetector() = default;
  virtual Result<ForegroundApp> identify() = 0;
  // The window in front now, to check that nothing changed while a binding was resolved.
  virtual Result<std::uint64_t> foreground_window() = 0;
};

} // namespace tessaline::core
