#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "app/config/config_store.hpp"
#include "app/config/display_profiles.hpp"
#include "app/core/coordinator.hpp"
#include "app/core/input_dispatch.hpp"
#include "app/core/link_choice.hpp"
#include "app/core/loop_waits.hpp"
#include "app/core/shortcut_tracker.hpp"
#include "app/core/status_publishing.hpp"
#include "app/core/transport_slot.hpp"
#include "injector/injector_executor.hpp"
#include "support/clock.hpp"
#include "support/timer.hpp"

namespace tessaline::core {

// The tray's last connection request, waiting for the loop.
struct PendingTrayRequest {
  records::RequestTime time;
  bool reconnect_last = false;          // ReconnectLast (else SelectDevice)
  std::optional<std::string> device_id; // SelectDevice's; none: Disconnect
};

// One interval of the loop; a late tick fires once, then the schedule goes on from the new time.
struct LoopTimer {
  std::optional<std::chrono::steady_clock::time_point> due; // none: not armed
  std::chrono::nanoseconds period{0};                       // 0: a one-shot sleep
  bool take(std::chrono::steady_clock::time_point now);
};

// What the loop waits on. Each is looked at in turn, starting from a different one each time.
enum class LoopSource : std::size_t {
  events,
  frame,
  fast_tick,
  slow_tick,
  display_tick,
  clutch,
  desktop,
  commands,
  cable,
  end
};
inline constexpr std::size_t loop_source_count = static_cast<std::size_t>(LoopSource::end);
// The LoopWaits slot of each channel source.
inline constexpr std::size_t events_wait_slot = 0;
inline constexpr std::size_t clutch_wait_slot = 1;
inline constexpr std::size_t desktop_wait_slot = 2;
inline constexpr std::size_t commands_wait_slot = 3;
inline constexpr std::size_t cable_wait_slot = 4;

// The loop's channels and timers, and the draw that picks which source is looked at first.
struct LoopSources {
  LoopSources(const asio::any_io_executor& executor, const Clock& clock)
      : wake(executor, clock), wake_after(executor, clock), waits(executor) {}
  std::optional<channels::Sender<CoordinatorEvent>> events_tx;
  std::optional<channels::Receiver<CoordinatorEvent>> events_rx;
  channels::Receiver<ClutchMessage>* clutch_rx = nullptr; // the running clutch's
  bool clutch_open = true;                                // false once the clutch's channel closed
  bool desktop_open = true;                               // false once the desktop state's channel closed
  bool commands_open = true;                              // false once the command channel closed
  LoopTimer frame_sleep;
  LoopTimer fast_tick;
  LoopTimer slow_tick;
  LoopTimer display_tick;
  // The next look at the desktop without a change of its state: taken by the first pass from then on, it sets no
  // wake of its own.
  LoopTimer readiness_tick;
  // When the last pass that handled a sample ran: while samples arrive, the ticks ride their passes.
  std::optional<std::chrono::steady_clock::time_point> last_sample_pass;
  Timer wake; // with `wake_after`: at the earliest deadline of the frame sleep and the ticks, and the one after
  Timer wake_after;
  LoopWaits waits; // the waits on the channels and on the two timers, kept across passes
  std::minstd_rand rotation;
};

// The links the coordinator runs and the trust they share.
struct Links {
  CoordinatorTrust trust;
  std::unique_ptr<WifiManager> wifi;
  std::optional<TransportSlot> bluetooth;
  std::optional<std::string> last_bluetooth_retry_error;
  std::shared_ptr<const transport::Transport> usb;
  // The running cable session's event channel, read by the loop itself: a sample reaches the coordinator without
  // a task in between. Dropped when the session stops, and with it whatever that session sent that is still
  // queued, so no event of a stopped session is handled after its stop.
  std::optional<channels::Receiver<transport::TransportEvent>> usb_events;
  bool usb_stopped = false;
};

// The mapping from the iPad to the desktop and what it depends on.
struct InputMapping {
  std::vector<injector::DisplayEntry> displays;
  std::vector<injector::DisplayBounds> bounds;
  injector::PenSettings pen_settings;
  injector::Mapping mapping;
  ShortcutTracker shortcuts;
  // The iPad surface the mapping was built with: the current connection's, else the last one known.
  std::optional<config::SurfaceSize> surface;
};

// The coordinator's state and its steps; run_coordinator drives it. The steps live in one file per job:
// coordinator_startup.cpp (start and stop), coordinator_loop.cpp (the sources and the wait), coordinator_events.cpp
// (link events and input), coordinator_commands.cpp (the main thread's commands), coordinator_ticks.cpp (periodic
// work), coordinator_control.cpp (Settings requests), config_application.cpp (settings, displays and the overlay)
// and coordinator_desktop.cpp (the desktop state and the keyboard clutch).
class Coordinator {
public:
  Coordinator(CoordinatorInputs inputs, CoordinatorServices services, const asio::any_io_executor& executor);
  ~Coordinator();

  asio::awaitable<Result<void>> run();

private:
  // Start and stop.
  asio::awaitable<Result<void>> start_up();
  asio::awaitable<Result<void>> start_links();
  void start_input();
  asio::awaitable<Result<void>> await_commitment();
  asio::awaitable<void> stop_everything(bool release_input);
  asio::awaitable<void> stop_usb();
  // Runs a stopped cable transport again, with a fresh event channel.
  asio::awaitable<Result<void>> start_usb();
  // Gives the cable transport a fresh event channel, which the loop reads from then on.
  void open_cable_events();
  // Closes the cable's event channel: the loop no longer waits on it and what is queued in it is dropped.
  void close_cable_events();

  // The loop.
  // What one look at a source found: nothing, handled there, or work the loop awaits itself.
  enum class SourceFind { nothing, handled, fast_tick, slow_tick, command };
  SourceFind look_at_source(LoopSource which, std::chrono::steady_clock::time_point now,
                            std::optional<CoordinatorCommand>& command);
  // Keeps a wait parked on every source; the loop then awaits the first to complete (LoopWaits::next).
  void keep_waits(std::chrono::steady_clock::time_point now);
  void housekeeping();

  // Link events and input.
  void handle_event(CoordinatorEvent event);
  LinkFacts link_facts();
  // Carries out the link choice's answer; true when the event's own content is to be handled.
  bool apply_link_step(const LinkStep& step, const LinkEvent& described, CoordinatorEvent& event);
  // The running session of this link reported its end: the link's owner lets go of it.
  void session_over(records::TransportKind origin, std::uint64_t session);
  // The current Wi-Fi link's session ended on this side (a disconnect, a replacement, discovery losing the iPad):
  // its own last events are no longer heard, so the link is let go of here.
  void drop_ended_wifi_link();
  void show_surface(std::uint16_t width, std::uint16_t height);
  void handle_link_content(const SessionEvent& event, records::TransportKind origin, LinkEventKind kind);
  void replace_nearby_devices(const SessionEvent::DeviceList& list);
  // The device lists and the paired list as the trust store has it now.
  void publish_known_devices();
  // The id the status shows for the iPad of the link that just became the current one.
  std::optional<std::string> wireless_device_of(const LinkEvent& connected);
  void handle_pen(const protocol::PenEvent& event, bool ends_batch);
  void start_pen_stream();
  void release_held_input(bool with_mouse_button);
  // The current link's connection is over: its input is let go, the status starts again from Disconnected and the
  // iPads around are listed again (the reset emptied the lists, and the user may pick one at once).
  void end_current_connection();
  // The user ended the cable session: its event channel closes, so no cable-lost event will come, and the cable is
  // no longer the current link.
  asio::awaitable<void> end_cable_session();
  void run(const injector::CommandList& commands);

  // Commands.
  asio::awaitable<bool> handle_command(CoordinatorCommand command);
  asio::awaitable<void> take_pending_tray_request();
  asio::awaitable<void> disconnect_for_tray(std::optional<records::TransportKind> transport);
  void apply_update(CoordinatorCommand::ApplyUpdate& command);
  void on_clutch(ClutchMessage message);

  // The desktop state and the clutch.
  void check_input_readiness(bool state_changed);
  void apply_clutch_enabled();
  void disarm_clutch();

  // Periodic work.
  // The 30 ms tick's requests: the tray's last one and the settings window's selection still waiting for its link.
  asio::awaitable<void> take_waiting_requests();
  void on_fast_tick();
  asio::awaitable<void> on_slow_tick();
  void on_display_tick();
  void look_at_config_file();
  // One Settings request, carried out where it is read (coordinator_control.cpp).
  class ControlLinks;
  asio::awaitable<void> poll_control_inbox();
  asio::awaitable<void> carry_out(const records::ControlRequest& request);
  asio::awaitable<void> retry_deferred_selection();
  void forget_removed_tablets(std::span<const std::string> removed_ids);

  // Settings, displays and the overlay.
  void set_pencil_mode(config::PencilMapping mode);
  void display_changed_now();
  void apply_config(config::Config next);
  void apply_new_displays(std::vector<injector::DisplayEntry> list, bool announced);
  void publish_active_area();
  void apply_surface(config::SurfaceSize surface);

  CoordinatorInputs inputs_;
  CoordinatorServices services_;
  asio::any_io_executor executor_;
  const Clock& clock_;
  crypto::RandomSource& random_;

  config::Config config_;
  config::WatchState config_watch_;
  LoopSources loop_;
  Links links_;
  LinkChoice link_choice_;
  std::vector<records::DeviceEntry> known_devices_;
  std::optional<CoordinatorEvent> deferred_event_;
  // The generation of the Wi-Fi session that made Wi-Fi the current link.
  std::optional<std::uint64_t> wifi_link_session_;
  // The iPad a wireless session proved itself as, before its Connected, and that session's link and generation.
  struct SessionPeer {
    records::TransportKind origin = records::TransportKind::Bluetooth;
    std::optional<std::uint64_t> session;
    protocol::PeerId peer_id{};
  };
  std::optional<SessionPeer> session_peer_;
  bool clutch_started_ = false;
  bool input_blocked_ = false; // the last look at the desktop found injected input blocked
  std::unique_ptr<injector::Injector> injector_;
  InputState input_;
  // One per session: a new Hello, a switch of link or the loss of the link starts it afresh, so the last session's
  // ticks cannot drop the first records of the next.
  protocol::PenEventFilter pen_filter_;
  InputMapping mapping_;
  StatusPublisher status_;
  std::optional<PendingTrayRequest> pending_tray_request_;
  // The user's selection for the revision the record still shows, which could not start yet; tried on every fast
  // tick until it starts or the revision moves on, and replaced by the user's next request.
  std::optional<records::ControlRequest> deferred_selection_;
  bool pencil_input_published_ = false;
  std::optional<std::chrono::steady_clock::time_point> selection_deadline_;
};

} // namespace tessaline::core
