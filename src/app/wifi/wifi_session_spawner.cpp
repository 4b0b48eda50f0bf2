/*
 * Builds the function that turns a start request into two detached coroutines, the session and its
 * relay, joined by a bounded event channel and a shared countdown that reports when both are done.
 */
#include "app/wifi/wifi_session_spawner.hpp"

#include "support/coroutine_frames.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "app/wifi/session_relay.hpp"
#include "wireless/wifi_session_task.hpp"

namespace tessaline::wifi {
namespace {

// The session task and its relay, counted down as each ends.
class TasksRunning {
public:
  explicit TasksRunning(std::optional<channels::WatchSender<bool>> ended) : ended_(std::move(ended)) {}
  // The count goes from 2 to 1 without a signal, then from 1 to 0 and sends true. It is a plain
  // int, so the executor must not run the two completion handlers at the same time.
  void one_ended() {
    if (--running_ == 0 && ended_)
      ended_->send(true);
  }

private:
  // Must equal the number of coroutines spawned with this object.
  int running_ = 2;
  std::optional<channels::WatchSender<bool>> ended_;
};

} // namespace

wireless::WifiSessionSpawner make_wifi_session_spawner(asio::any_io_executor executor,
                                                       channels::Sender<core::CoordinatorEvent> coordinator,
                                                       const Clock& clock, crypto::RandomSource& random) {
  return [executor = std::move(executor), coordinator = std::move(coordinator), &clock,
          &random](wireless::WifiSessionStart start) {
    auto [events, session_events] = channels::bounded<core::SessionEvent>(session_event_capacity);
    // The only event sender goes to the session, so the relay's loop can finish once the session
    // lets go of it.
    WifiSessionInputs inputs{std::move(start.service), std::move(start.identity), std::move(start.trust),
                             std::move(events),        std::move(start.commands), std::move(start.trust_commit),
                             start.start_mode};
    // Whichever of the two ends last tells the manager that nothing of the session runs any more.
    auto running = std::make_shared<TasksRunning>(std::move(start.ended));
    asio::co_spawn(executor, relay_session_events(start.generation, std::move(session_events), coordinator, clock),
                   [running](std::exception_ptr) { running->one_ended(); });
    // The handler also runs when the coroutine ends by an exception, which is ignored, so the
    // countdown still completes.
    asio::co_spawn(executor, run_wifi_session(std::move(inputs), clock, random),
                   [running](std::exception_ptr) { running->one_ended(); });
  };
}

} // namespace tessaline::wifi
