#include "transport/usb/usb_transport.hpp"

#include <exception>

#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>
#include <spdlog/spdlog.h>

#include "support/channels/oneshot.hpp"
#include "transport/usb/service_address.hpp"

namespace tessaline::usb {

namespace {

// How the task ended, as its join reports it.
struct TaskEnd {
  std::optional<std::string> failure;
};

struct TaskHandle {
  channels::OneshotReceiver<TaskEnd> joined;
  std::shared_ptr<channels::AsyncLock> session_lock;
  channels::OneshotSender<bool> stop;
};

asio::awaitable<void> wait_for_stop(channels::OneshotReceiver<bool> stop) { co_await stop.recv(); }

asio::awaitable<void> run_body(UsbLifecycleBody body, UsbLifecycleContext context,
                               std::shared_ptr<std::optional<std::string>> failure) {
  try {
    co_await body(std::move(context));
  } catch (const std::exception& error) {
    *failure = error.what();
  } catch (...) {
    *failure = "unknown failure";
  }
}

// Gives the text of a failure of the body, unless the body was abandoned because stop came first.
asio::awaitable<std::optional<std::string>> run_until_stopped(UsbLifecycleBody body, UsbLifecycleContext context,
                                                              channels::OneshotReceiver<bool> stop) {
  using namespace asio::experimental::awaitable_operators;
  auto failure = std::make_shared<std::optional<std::string>>();
  // Whichever finishes first ends the task; the other is cancelled at its await point, which closes its sockets.
  const auto winner =
      co_await (run_body(std::move(body), std::move(context), failure) || wait_for_stop(std::move(stop)));
  if (winner.index() == 1)
    co_return std::nullopt;
  co_return *failure;
}

// A session claim kept alive by the coordinator through the live-session handle.
class ClaimedSession final : public transport::SessionHandle {
public:
  explicit ClaimedSession(channels::AsyncLockGuard guard) : guard_(std::move(guard)) {}

private:
  channels::AsyncLockGuard guard_;
};

} // namespace

struct UsbTransport::TaskCell {
  channels::AsyncLock lock;
  // Reached only by the holder of `lock`.
  transport::SharedEventSink sink;
  std::optional<TaskHandle> task;
};

UsbTransport::UsbTransport(asio::ip::tcp::endpoint service, UsbLifecycleBody body)
    : service_(std::move(service)), body_(std::move(body)), cell_(std::make_shared<TaskCell>()),
      overlay_(std::make_shared<transport::OverlayPublisher>()),
      shared_(std::make_shared<UsbSharedState>(std::vector<UsbTrustRoute>{})) {}

TransportResult<std::shared_ptr<UsbTransport>> UsbTransport::create(std::string_view service_address,
                                                                    UsbLifecycleBody body) {
  auto address = parse_service_address(service_address);
  if (!address)
    return std::unexpected(address.error());
  return std::make_shared<UsbTransport>(*address, std::move(body));
}

void UsbTransport::set_trust_routes(std::vector<UsbTrustRoute> routes) const {
  if (routes.empty())
    return;
  auto fresh = std::make_shared<UsbSharedState>(std::move(routes));
  std::lock_guard lock(shared_mutex_);
  shared_ = std::move(fresh);
}

std::shared_ptr<UsbSharedState> UsbTransport::shared_state() const {
  std::lock_guard lock(shared_mutex_);
  return shared_;
}

asio::awaitable<TransportResult<void>> UsbTransport::start() const {
  // The cell outlives this call even if the transport is dropped meanwhile.
  const std::shared_ptr<TaskCell> cell = cell_;
  channels::AsyncLockGuard guard = co_await cell->lock.lock();
  if (cell->task)
    co_return TransportResult<void>{};
  if (!cell->sink)
    co_return transport_error(std::string(event_sink_not_registered));

  auto session_lock = std::make_shared<channels::AsyncLock>();
  auto [stop_sender, stop_receiver] = channels::oneshot<bool>();
  auto [joined_sender, joined_receiver] = channels::oneshot<TaskEnd>();
  UsbLifecycleContext context{service_, cell->sink, overlay_, session_lock, shared_state()};
  auto executor = co_await asio::this_coro::executor;
  asio::co_spawn(executor, run_until_stopped(body_, std::move(context), std::move(stop_receiver)),
                 [joined = std::make_shared<channels::OneshotSender<TaskEnd>>(std::move(joined_sender))](
                     std::exception_ptr failure, std::optional<std::string> body_failure) {
                   TaskEnd end{std::move(body_failure)};
                   if (failure) {
                     try {
                       std::rethrow_exception(failure);
                     } catch (const std::exception& error) {
                       end.failure = error.what();
                     } catch (...) {
                       end.failure = "unknown failure";
                     }
                   }
                   joined->send(std::move(end));
                 });
  cell->task = TaskHandle{std::move(joined_receiver), std::move(session_lock), std::move(stop_sender)};
  co_return TransportResult<void>{};
}

asio::awaitable<void> UsbTransport::stop() const {
  const std::shared_ptr<TaskCell> cell = cell_;
  // The lock is kept until the task has ended, so a start waits behind a running stop and a sink change in
  // the meantime is refused rather than lost.
  channels::AsyncLockGuard guard = co_await cell->lock.lock();
  std::optional<TaskHandle> task = std::exchange(cell->task, std::nullopt);
  if (!task)
    co_return;
  task->stop.send(true);
  const std::optional<TaskEnd> end = co_await task->joined.recv();
  if (!end)
    spdlog::warn("[usb] background task failed while stopping: task was cancelled");
  else if (end->failure)
    spdlog::warn("[usb] background task failed while stopping: {}", *end->failure);
}

SessionClaim UsbTransport::try_claim_session() const {
  auto guard = cell_->lock.try_lock();
  if (!guard)
    return SessionClaim{SessionClaimState::busy, std::nullopt};
  if (!cell_->task)
    return SessionClaim{SessionClaimState::idle, std::nullopt};
  const std::shared_ptr<channels::AsyncLock> session_lock = cell_->task->session_lock;
  auto claim = session_lock->try_lock();
  if (!claim)
    return SessionClaim{SessionClaimState::busy, std::nullopt};
  return SessionClaim{SessionClaimState::claimed, std::move(claim)};
}

transport::LiveSession UsbTransport::live_session() const {
  SessionClaim claim = try_claim_session();
  switch (claim.state) {
  case SessionClaimState::idle:
    return transport::LiveSession{true, nullptr};
  case SessionClaimState::claimed:
    return transport::LiveSession{true, std::make_shared<const ClaimedSession>(std::move(*claim.guard))};
  case SessionClaimState::busy:
    break;
  }
  return transport::LiveSession{false, nullptr};
}

void UsbTransport::set_event_sink(transport::SharedEventSink sink) const {
  auto guard = cell_->lock.try_lock();
  if (!guard) {
    spdlog::error("[usb] event sink changed while transport was busy");
    return; // the new sink is dropped with this frame; the old one stays
  }
  cell_->sink = std::move(sink);
}

TransportResult<void> UsbTransport::confirm_pairing(std::string) const {
  return transport_error(std::string(usb_pairing_confirm_refused));
}

TransportResult<void> UsbTransport::cancel_pairing(std::string) const {
  return transport_error(std::string(usb_pairing_cancel_refused));
}

TransportResult<void> UsbTransport::publish_active_area(protocol::ActiveArea area) const {
  return transport::publish_active_area(*overlay_, std::move(area));
}

void UsbTransport::send_usb_command(std::uint8_t route_mode, const protocol::PeerId& peer_id) const {
  shared_state()->send_usb_command(route_mode, peer_id);
}

TransportResult<bool> UsbTransport::release_usb_hold(std::string_view peer_key) const {
  return shared_state()->release_usb_hold(peer_key);
}

void UsbTransport::restore_disconnect() const { shared_state()->restore_disconnect(); }

void UsbTransport::request_usb_disconnect() const { shared_state()->request_usb_disconnect(); }

} // namespace tessaline::usb
