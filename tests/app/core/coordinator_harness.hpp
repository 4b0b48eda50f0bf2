#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "app/core/coordinator.hpp"
#include "app/startup/coordinator_wiring.hpp"
#include "app/startup/desktop_input_readiness.hpp"
#include "app/startup/keyboard_draw_clutch.hpp"
#include "app/startup/pencil_shortcut_services.hpp"
#include "app/startup/stand_ins.hpp"
#include "platform/desktop_input_flags.hpp"
#include "platform/linux/desktop_recorder.hpp"
#include "support/clock.hpp"
#include "support/virtual_time.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::core::testing {

// What happened, in order, across the fakes and the desktop: "usb stop", "bluetooth stop", "pen up", ...
class Timeline {
public:
  void note(std::string entry) {
    std::lock_guard hold(mutex_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> entries() const {
    std::lock_guard hold(mutex_);
    return entries_;
  }
  std::ptrdiff_t index_of(const std::string& entry) const {
    const auto all = entries();
    const auto it = std::find(all.begin(), all.end(), entry);
    return it == all.end() ? -1 : it - all.begin();
  }

private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

// A transport the test drives: events are pushed into the sink the coordinator gave it.
class FakeTransport final : public transport::Transport {
public:
  FakeTransport(std::string name, std::shared_ptr<Timeline> timeline, std::shared_ptr<platform::Desktop> desktop)
      : name_(std::move(name)), timeline_(std::move(timeline)), desktop_(std::move(desktop)) {}

  asio::awaitable<transport::TransportResult<void>> start() const override {
    timeline_->note(name_ + " start");
    std::lock_guard hold(mutex_);
    if (start_error)
      co_return transport::transport_error(*start_error);
    co_return transport::TransportResult<void>{};
  }
  asio::awaitable<void> stop() const override {
    // What the desktop had received when the link went away.
    timeline_->note(name_ + " stop after " + std::to_string(desktop_->records().size()) + " inputs");
    timeline_->note(name_ + " stop");
    std::lock_guard hold(mutex_);
    sink_.reset();
    co_return;
  }
  transport::LiveSession live_session() const override { return {}; }
  void set_event_sink(transport::SharedEventSink sink) const override {
    std::lock_guard hold(mutex_);
    sink_ = std::move(sink);
  }
  transport::TransportResult<void> confirm_pairing(std::string attempt_id) const override {
    timeline_->note(name_ + " confirm " + attempt_id);
    return {};
  }
  transport::TransportResult<void> cancel_pairing(std::string attempt_id) const override {
    timeline_->note(name_ + " cancel " + attempt_id);
    return {};
  }
  transport::TransportResult<void> publish_active_area(protocol::ActiveArea area) const override {
    std::lock_guard hold(mutex_);
    published.push_back(area);
    return {};
  }
  transport::TransportResult<void> select_device(std::string device_id) const override {
    timeline_->note(name_ + " select " + device_id);
    return {};
  }
  transport::TransportResult<void> clear_device_selection() const override {
    timeline_->note(name_ + " clear selection");
    return {};
  }

  // Offers one event as the transport's background work would; false when there is no sink or no room.
  bool emit(transport::TransportEvent event) const {
    std::lock_guard hold(mutex_);
    return sink_ && sink_->sender().try_send(std::move(event)) == channels::TrySend::Sent;
  }
  bool has_sink() const {
    std::lock_guard hold(mutex_);
    return sink_ != nullptr;
  }

  std::optional<std::string> start_error;
  mutable std::vector<protocol::ActiveArea> published;

private:
  std::string name_;
  std::shared_ptr<Timeline> timeline_;
  std::shared_ptr<platform::Desktop> desktop_;
  mutable std::mutex mutex_;
  mutable transport::SharedEventSink sink_;
};

// Displays the test changes at will; each read is counted.
class FakeDisplays final : public platform::DisplaySource {
public:
  struct State {
    std::mutex mutex;
    std::vector<platform::DesktopRect> rects{{0, 0, 1920, 1080}};
    int reads = 0;
  };
  explicit FakeDisplays(std::shared_ptr<State> state) : state_(std::move(state)) {}
  Result<platform::RawDisplaySnapshot> read_displays() override {
    std::lock_guard hold(state_->mutex);
    ++state_->reads;
    platform::RawDisplaySnapshot snapshot;
    snapshot.display_config.emplace();
    int index = 1;
    for (const auto& rect : state_->rects) {
      platform::RawMonitor monitor;
      monitor.info = platform::RawMonitorInfo{rect.x,
                                              rect.y,
                                              rect.x + rect.width,
                                              rect.y + rect.height,
                                              index == 1 ? platform::kMonitorInfoPrimary : 0U,
                                              u"\\\\.\\DISPLAY" + std::u16string(1, char16_t(u'0' + index))};
      monitor.dpi = platform::RawDpi{96, 96};
      snapshot.monitors.push_back(std::move(monitor));
      ++index;
    }
    return snapshot;
  }

private:
  std::shared_ptr<State> state_;
};

struct SnapshotState {
  std::mutex mutex;
  std::optional<records::StatusRecord> last;
  bool removed = false;
  int writes = 0;
};

class SharedSnapshot final : public StatusSnapshot {
public:
  explicit SharedSnapshot(std::shared_ptr<SnapshotState> state) : state_(std::move(state)) {}
  Result<void> write(const records::StatusRecord& record) override {
    std::lock_guard hold(state_->mutex);
    state_->last = record;
    ++state_->writes;
    return {};
  }
  void remove() override {
    std::lock_guard hold(state_->mutex);
    state_->last.reset();
    state_->removed = true;
  }

private:
  std::shared_ptr<SnapshotState> state_;
};

// The tablets the coordinator told config.toml to forget.
struct ForgottenTablets {
  std::mutex mutex;
  std::vector<std::string> ids;
};

// config.toml is left alone: these tests watch the loop, not the file. The tablets it is told to forget are noted.
class UntouchedConfigFiles final : public ConfigFiles {
public:
  explicit UntouchedConfigFiles(std::shared_ptr<ForgottenTablets> forgotten) : forgotten_(std::move(forgotten)) {}
  Result<void> save_matched_aspect_region(std::span<const injector::DisplayEntry>,
                                          const MatchedAspectRegion&) override {
    return {};
  }
  Result<void> refresh_display_profiles(config::Config&, std::span<const injector::DisplayEntry>) override {
    return {};
  }
  Result<void> forget_tablets_in_config(std::span<const std::string> tablet_ids) override {
    std::lock_guard hold(forgotten_->mutex);
    forgotten_->ids.insert(forgotten_->ids.end(), tablet_ids.begin(), tablet_ids.end());
    return {};
  }

private:
  std::shared_ptr<ForgottenTablets> forgotten_;
};

// Requests the test left for the settings window, handed out one per poll.
struct InboxRequests {
  std::mutex mutex;
  std::deque<records::ControlRequest> waiting;
};

class CountingInbox final : public ControlRequestInbox {
public:
  CountingInbox(std::shared_ptr<std::atomic<int>> polls, std::shared_ptr<InboxRequests> requests)
      : polls_(std::move(polls)), requests_(std::move(requests)) {}
  Result<std::optional<records::ControlRequest>> poll_control_inbox() override {
    ++*polls_;
    std::lock_guard hold(requests_->mutex);
    if (requests_->waiting.empty())
      return std::optional<records::ControlRequest>{};
    auto request = std::move(requests_->waiting.front());
    requests_->waiting.pop_front();
    return std::optional<records::ControlRequest>(std::move(request));
  }

private:
  std::shared_ptr<std::atomic<int>> polls_;
  std::shared_ptr<InboxRequests> requests_;
};

// The application in front as the test sets it. A test brings another window forward between the coordinator's two
// looks of a gesture by queueing what the next looks at the foreground window see.
struct ForegroundState {
  std::mutex mutex;
  std::optional<ForegroundApp> app;
  // What the next looks at the foreground window see, one each; then the app's own window again.
  std::deque<std::optional<std::uint64_t>> later_windows;
};

class SharedForeground final : public ForegroundDetector {
public:
  explicit SharedForeground(std::shared_ptr<ForegroundState> state) : state_(std::move(state)) {}
  std::optional<ForegroundApp> foreground_app() override {
    std::lock_guard hold(state_->mutex);
    return state_->app;
  }
  std::optional<std::uint64_t> foreground_window() override {
    std::lock_guard hold(state_->mutex);
    if (!state_->later_windows.empty()) {
      auto window = state_->later_windows.front();
      state_->later_windows.pop_front();
      return window;
    }
    return state_->app ? std::optional(state_->app->window) : std::nullopt;
  }

private:
  std::shared_ptr<ForegroundState> state_;
};

// The coordinator with fakes around it and the receiver's own timings. By default it runs on one I/O context that
// the test drives on a virtual clock: settle() lets it act on what it was given with time standing still, advance()
// lets time pass tick by tick. With `real_time` set before start() (end-to-end tests with real sockets) it runs on
// worker threads and the steady clock instead, and tests wait for events with eventually().
class CoordinatorRig {
public:
  CoordinatorRig() {
    platform::DesktopOptions options;
    desktop = std::make_shared<platform::Desktop>(options);
    usb = std::make_shared<FakeTransport>("usb", timeline, desktop);
    bluetooth = std::make_shared<FakeTransport>("bluetooth", timeline, desktop);
    auto [tx, rx] = make_command_channel();
    commands.emplace(std::move(tx));
    command_rx.emplace(std::move(rx));
    auto [power_tx, power_rx] = channels::watch(PowerSessionState{});
    power.emplace(std::move(power_tx));
    power_rx_.emplace(std::move(power_rx));
    status = std::make_shared<records::SharedStatus>();
    trust_path = scratch.path() / "direct-trust.dat";
  }

  // A coordinator the test did not shut down (a failed assertion) still waits on the keyboard clutch's channel,
  // whose sending end the process keeps: dropping it lets the waiting coordinator go with the runtime.
  ~CoordinatorRig() {
    finish();
    shell::reset_clutch_context();
  }

  // A real cable transport in place of the fake one.
  void use_transport_factory(UsbTransportFactory factory) { usb_factory = std::move(factory); }

  const Clock& clock() const { return real_time ? system_clock() : static_cast<const Clock&>(virtual_clock); }

  CoordinatorServices services() {
    CoordinatorServices s;
    s.injector = injector::make_injector_facilities(desktop);
    s.injector_log = spdlog::default_logger();
    s.display_source = std::make_unique<FakeDisplays>(displays);
    const auto path = trust_path_result ? Result<std::filesystem::path>(std::unexpected(*trust_path_result))
                                        : Result<std::filesystem::path>(trust_path);
    s.open_trust_store = [path] { return startup::open_coordinator_trust(path, crypto::system_random()); };
    s.multiplexer_address = multiplexer_address;
    s.make_usb_transport = [this](const std::string& address, std::span<const WirelessTrustIdentity> identities)
        -> Result<std::shared_ptr<const transport::Transport>> {
      usb_address_given = address;
      usb_identities_given.assign(identities.begin(), identities.end());
      return usb;
    };
    if (usb_factory)
      s.make_usb_transport = usb_factory;
    s.make_bluetooth_transport = [this](const CoordinatorTrust& trust) {
      trust_given = trust;
      return bluetooth;
    };
    s.make_wifi_manager = [](const config::Config&, const CoordinatorTrust& trust, channels::Sender<CoordinatorEvent>,
                             const asio::any_io_executor&) { return startup::idle_wifi_manager(trust); };
    s.clutch = startup::keyboard_draw_clutch(shell::desktop_clutch_facilities(desktop, {}));
    s.input_readiness = startup::desktop_input_readiness(clock(), [flag = input_desktop, asks = input_desktop_asks] {
      ++*asks;
      return flag->load();
    });
    s.status_snapshot = std::make_unique<SharedSnapshot>(snapshot);
    s.control_inbox = std::make_unique<CountingInbox>(inbox_polls, inbox_requests);
    s.foreground = std::make_unique<SharedForeground>(foreground);
    s.config_files = std::make_unique<UntouchedConfigFiles>(forgotten_tablets);
    s.shortcut_source = startup::pencil_shortcut_source(shortcuts_path());
    s.gesture_matcher = startup::scenario_gesture_matcher();
    s.watch_config_file = watch_config_file;
    s.clock = &clock();
    s.random = &crypto::system_random();
    s.timings = timings;
    if (adjust_services)
      adjust_services(s);
    return s;
  }

  // Starts the coordinator; on virtual time it has then done all it can without time passing.
  void start(std::optional<CoordinatorBarrier> barrier = std::nullopt) {
    CoordinatorInputs inputs{config, status, std::move(*command_rx), std::move(barrier), std::move(*power_rx_)};
    command_rx.reset();
    auto strand = asio::make_strand(runtime_);
    asio::co_spawn(strand, run_coordinator(std::move(inputs), services()),
                   [this](std::exception_ptr failure, Result<void> result) {
                     if (failure)
                       result = fail("coordinator threw");
                     result_ = std::move(result);
                     result_future_.set_value();
                   });
    if (real_time) {
      for (int i = 0; i < 2; ++i)
        threads_.emplace_back([this] { runtime_.run(); });
    } else {
      settle();
    }
  }

  // Virtual time: runs whatever the coordinator can do now, the clock standing still.
  void settle() { virtual_time.settle(); }

  // Virtual time: lets `step` pass, every tick due on the way firing at its own instant.
  void advance(std::chrono::steady_clock::duration step) { ASSERT_TRUE(virtual_time.advance(step)); }

  // Whether `condition` holds once the coordinator has acted on what it was given: on virtual time at once, with
  // no time passing; on real time as soon as it holds within a generous bound.
  bool holds(const std::function<bool()>& condition) {
    if (real_time)
      return eventually(condition);
    settle();
    return condition();
  }

  // Real time only: waits for an asynchronous condition (not for a timeout): true as soon as it holds.
  static bool eventually(const std::function<bool()>& condition,
                         std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (condition())
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
  }

  // Pushes an event through the USB fake, waiting for room (the coordinator drains its channel).
  void usb_event(transport::TransportEvent event) {
    ASSERT_TRUE(holds([&] { return usb->emit(event); }));
    if (!real_time)
      settle();
  }

  // The same through the Bluetooth fake.
  void bluetooth_event(transport::TransportEvent event) {
    ASSERT_TRUE(holds([&] { return bluetooth->emit(event); }));
    if (!real_time)
      settle();
  }

  void send(CoordinatorCommand command) { ASSERT_EQ(commands->try_send(std::move(command)), channels::TrySend::Sent); }

  // Sends Shutdown and waits for the acknowledgement and the result.
  Result<void> shut_down() {
    auto [ack_tx, ack_rx] = channels::oneshot<Signal>();
    send(CoordinatorCommand{CoordinatorCommand::Shutdown{std::move(ack_tx)}});
    auto result = wait_result();
    auto outcome = ack_rx.poll();
    acknowledged = outcome && outcome->has_value();
    return result;
  }

  // The coordinator's result once it has ended: on virtual time it must have ended with the clock where it is.
  Result<void> wait_result() {
    if (real_time) {
      if (result_future_.get_future().wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        return fail("coordinator did not end");
    } else {
      settle();
    }
    if (!ended())
      return fail("coordinator did not end");
    finish();
    return *result_;
  }

  // pencil-shortcuts.json as the receiver's source reads it.
  std::filesystem::path shortcuts_path() const { return scratch.path() / "pencil-shortcuts.json"; }

  // Whether the coordinator has ended (read on virtual time, or after wait_result).
  bool ended() const { return result_.has_value(); }

  std::vector<platform::PenFrame> pen_frames() {
    std::vector<platform::PenFrame> frames;
    for (const auto& record : desktop->records())
      if (const auto* frame = std::get_if<platform::PenFrame>(&record))
        frames.push_back(*frame);
    return frames;
  }

  records::StatusRecord status_copy() {
    auto guard = records::lock_status(*status);
    return guard ? **guard : records::StatusRecord{};
  }

  // A started coordinator whose cabled iPad has put the pen down: true once the first pen frame is on the desktop.
  bool start_with_a_cable_stroke() {
    start();
    if (!holds([&] { return usb->has_sink() && bluetooth->has_sink(); }))
      return false;
    usb_event(connected("iPad (USB)"));
    usb_event(pen(protocol::EventType::TipDown, 0.5F, 0.5F));
    return holds([&] { return !pen_frames().empty(); });
  }

  static transport::TransportEvent pen(protocol::EventType type, float x, float y) {
    protocol::PenEvent event;
    event.event_type = type;
    event.x = x;
    event.y = y;
    event.force = 0.5F;
    event.altitude = 1.2F;
    event.azimuth = 0.3F;
    event.flags = 0x01;
    return transport::TransportEvent{transport::TransportEvent::Pen{event}};
  }
  static transport::TransportEvent connected(std::string name) {
    return transport::TransportEvent{transport::TransportEvent::Connected{std::move(name)}};
  }
  // A cabled iPad attached as usb:1, its attachment id 64 times `id_digit`.
  static transport::TransportEvent cable_attached(char id_digit) {
    transport::TransportEvent::UsbAttachment cable;
    cable.attachment_id = std::string(64, id_digit);
    cable.label = "usb:1";
    cable.name = "iPad (USB-C)";
    return transport::TransportEvent{transport::TransportEvent::DeviceAttached{cable}};
  }

  ::tessaline::testing::ScratchFolder scratch;
  ::tessaline::testing::ScopedEnvironment profile{"USERPROFILE", scratch.path().string()};
  std::shared_ptr<Timeline> timeline = std::make_shared<Timeline>();
  std::shared_ptr<platform::Desktop> desktop;
  std::shared_ptr<FakeTransport> usb;
  std::shared_ptr<FakeTransport> bluetooth;
  std::shared_ptr<FakeDisplays::State> displays = std::make_shared<FakeDisplays::State>();
  std::shared_ptr<SnapshotState> snapshot = std::make_shared<SnapshotState>();
  std::shared_ptr<std::atomic<int>> inbox_polls = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<InboxRequests> inbox_requests = std::make_shared<InboxRequests>();
  std::shared_ptr<ForegroundState> foreground = std::make_shared<ForegroundState>(); // nothing in front
  std::optional<CommandSender> commands;
  std::optional<PowerSessionSender> power;           // the desktop state, as the tray's listener writes it
  std::shared_ptr<std::atomic<bool>> input_desktop = // whether this desktop has the input
      std::make_shared<std::atomic<bool>>(true);
  std::shared_ptr<std::atomic<int>> input_desktop_asks = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<records::SharedStatus> status;
  config::Config config;
  std::shared_ptr<ForgottenTablets> forgotten_tablets = std::make_shared<ForgottenTablets>();
  CoordinatorTimings timings; // the receiver's
  bool real_time = false;     // set before start()
  ManualClock virtual_clock;
  std::filesystem::path trust_path;
  std::optional<Error> trust_path_result; // set: the trust store's place is unknown
  bool acknowledged = false;
  bool watch_config_file = false;
  UsbTransportFactory usb_factory;
  std::string multiplexer_address = "127.0.0.1:27015";
  std::function<void(CoordinatorServices&)> adjust_services; // applied last
  std::optional<std::string> usb_address_given;
  std::vector<WirelessTrustIdentity> usb_identities_given; // what the cable factory was handed
  std::optional<CoordinatorTrust> trust_given;             // what the Bluetooth factory was handed

private:
  void finish() {
    runtime_.stop();
    for (auto& thread : threads_)
      if (thread.joinable())
        thread.join();
    threads_.clear();
  }

  std::optional<CommandReceiver> command_rx;
  std::optional<PowerSessionReceiver> power_rx_;
  asio::io_context runtime_;
  VirtualTime virtual_time{runtime_, virtual_clock};
  std::optional<Result<void>> result_;
  std::promise<void> result_future_;
  std::vector<std::thread> threads_;
};

} // namespace tessaline::core::testing
