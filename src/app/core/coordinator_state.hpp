#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>

#include "app/config/config_store.hpp"
#include "app/core/coordinator.hpp"
#include "app/core/input_dispatch.hpp"
#include "app/core/shortcut_tracker.hpp"
#include "app/core/transport_slot.hpp"
#include "injector/injector_executor.hpp"

namespace tessaline::core {

// The tray's last connection request, waiting for the loop.
struct PendingTrayRequest {
  shell::RequestTime time;
  bool connect = false;                    // TrayConnect (else TrayRequest)
  std::optional<DeviceEntry> device;       // TrayConnect's menu entry
  std::optional<std::string> shown_device; // TrayRequest: the device the status showed then
  std::optional<TransportKind> shown_transport;
};

// One interval of the loop; a late tick fires once, then the schedule goes on from the new time.
struct LoopTimer {
  explicit LoopTimer(const asio::any_io_executor& executor) : timer(executor) {}
  asio::steady_timer timer;
  std::optional<std::chrono::steady_clock::time_point> due; // none: not armed
  std::chrono::nanoseconds period{0};                       // 0: a one-shot sleep
  bool take(std::chrono::steady_clock::time_point now);
};

// The coordinator's state and its steps; run_coordinator drives it.
class Coordinator {
public:
  Coordinator(CoordinatorInputs inputs, CoordinatorServices services, const asio::any_io_executor& executor);
  ~Coordinator();

  asio::awaitable<Result<void>> run();

private:
  asio::awaitable<Result<void>> start_up();
  asio::awaitable<Result<void>> await_commitment();
  asio::awaitable<void> stop_everything(bool release_input);
  asio::awaitable<void> stop_usb();
  void housekeeping();
  enum class SourceOutcome { not_ready, handled, shutdown };
  asio::awaitable<SourceOutcome> take_source(std::size_t which);
  asio::awaitable<void> wait_for_any_source();

  void handle_event(CoordinatorEvent event);
  void handle_transport_event(const transport::TransportEvent& event, TransportKind origin,
                              const CoordinatorEvent& whole);
  void handle_pen(const protocol::PenEvent& event);
  asio::awaitable<bool> handle_command(CoordinatorCommand command);
  void set_pencil_mode(config::PencilMapping mode);
  void display_changed_now();
  void on_fast_tick();
  asio::awaitable<void> on_slow_tick();
  void on_display_tick();
  void on_clutch(ClutchMessage message);
  void apply_config(config::Config next);
  void apply_new_displays(std::vector<injector::DisplayEntry> list, bool announced);
  void publish_active_area();
  void run(const injector::CommandList& commands);
  void write_status();
  void take_pending_tray_request();

  CoordinatorInputs inputs_;
  CoordinatorServices services_;
  asio::any_io_executor executor_;
  const Clock& clock_;
  crypto::RandomSource& random_;

  config::Config config_;
  std::optional<channels::Sender<CoordinatorEvent>> events_tx_;
  std::optional<channels::Receiver<CoordinatorEvent>> events_rx_;
  std::shared_ptr<protocol::TrustStore> trust_;
  bool persistent_trust_ = false;
  std::unique_ptr<WifiManager> wifi_;
  std::optional<TransportSlot> bluetooth_;
  std::optional<std::string> last_bluetooth_retry_error_;
  std::shared_ptr<const transport::Transport> usb_;
  std::optional<ForwarderHandle> usb_forwarder_;
  bool usb_stopped_ = false;
  std::optional<channels::Receiver<ClutchMessage>> clutch_rx_;
  bool clutch_started_ = false;
  std::unique_ptr<injector::Injector> injector_;
  InputState input_;
  std::vector<injector::DisplayEntry> displays_;
  std::vector<injector::DisplayBounds> bounds_;
  std::map<TransportKind, std::string> device_names_;
  std::optional<TransportKind> current_transport_;
  std::vector<DeviceEntry> known_devices_;
  std::optional<CoordinatorEvent> deferred_event_;
  injector::PenSettings pen_settings_;
  std::unique_ptr<ShortcutSource> shortcut_source_;
  ShortcutTracker shortcuts_;
  injector::Mapping mapping_;
  std::optional<StatusRecord> status_memory_;
  config::WatchState config_watch_;
  std::optional<PendingTrayRequest> pending_tray_request_;
  std::optional<std::chrono::steady_clock::time_point> selection_deadline_;
  std::chrono::steady_clock::time_point started_{};
  bool commands_open_ = true;
  bool clutch_open_ = true;

  LoopTimer frame_sleep_;
  LoopTimer tick_30ms_;
  LoopTimer tick_500ms_;
  LoopTimer tick_5s_;
  asio::steady_timer never_;
  std::minstd_rand rotation_;
};

} // namespace tessaline::core
