/*
 * Runs the discovery loop for one service type and publishes its findings as snapshots on a watch
 * channel. spawn_browser starts run_browser, which validates the type, hands over to browse and
 * tries again after a failure. browse works in cycles: each lists the interfaces, starts tasks for
 * them and merges their reports until the snapshot receiver goes away, a restart is due or listing
 * fails. The environment lives in run_browser's coroutine frame, and browse borrows it by
 * reference.
 */
#include "wireless/dns_sd_browser_task.hpp"

#include <map>
#include <optional>
#include <set>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/this_coro.hpp>
#include <spdlog/spdlog.h>

#include "platform/network_adapters.hpp"
#include "support/channels/select.hpp"
#include "wireless/browse_sources.hpp"
#include "wireless/discovery/interface_merge.hpp"
#include "wireless/discovery/service_type.hpp"
#include "wireless/native_browse_task.hpp"
#include "wireless/task_set.hpp"

namespace tessaline::wireless {

namespace {

using discovery::DnsName;
using discovery::InterfaceReport;
using discovery::NetworkInterface;
using SnapshotSender = channels::WatchSender<DiscoverySnapshot>;

bool same_snapshot(const DiscoverySnapshot& a, const DiscoverySnapshot& b) {
  // The sizes are checked first because the list comparison takes a single count for both.
  return a.access_denied == b.access_denied && a.services.size() == b.services.size() &&
         discovery::same_service_lists(a.services, b.services, a.services.size());
}

// How one cycle of browsing ended.
enum class CycleEnd { restart, stopped, failed };

// The interface tasks of one cycle and the channel their reports come in on.
struct Cycle {
  TaskSet tasks;
  // Empty until start_cycle fills it; reports still queued when a cycle ends are dropped with it.
  std::optional<channels::Receiver<InterfaceReport>> reports;
};

void start_cycle(Cycle& cycle, const DnsName& service, const std::vector<NetworkInterface>& interfaces,
                 const BrowserEnvironment& environment, const asio::any_io_executor& executor) {
  auto [report_sender, report_receiver] = channels::bounded<InterfaceReport>(interface_report_capacity);
  cycle.reports.emplace(std::move(report_receiver));
  std::set<std::uint32_t> natively_browsed;
  for (const auto& interface : interfaces) {
    // An interface without a native browse still gets a batch receiver; its sender is then
    // destroyed at the end of this pass, so no batch arrives.
    auto [batch_sender, batch_receiver] = channels::bounded<discovery::RecordCache>(record_batch_capacity);
    channels::Notify refresh;
    // One native browse per interface index; its batches go to the first address of that index.
    if (environment.native && interface.if_index != 0 && natively_browsed.insert(interface.if_index).second)
      cycle.tasks.spawn(executor, run_native_browser(service, std::move(batch_sender), refresh, interface.if_index,
                                                     environment.native, *environment.clock));
    InterfaceSockets sockets{environment.openers.query(executor, interface),
                             discovery::mdns_destination(interface),
                             interface,
                             std::nullopt,
                             std::move(batch_receiver),
                             refresh,
                             environment.openers};
    cycle.tasks.spawn(executor, run_mdns_browser(service, std::move(sockets), report_sender, *environment.clock));
  }
}

// Steps 3 to 5 of browsing: cycles of interface tasks until a stop or a failure.
asio::awaitable<std::pair<CycleEnd, Error>> browse(const std::string& service_type, const DnsName& service,
                                                   SnapshotSender& sender, channels::Notify& signal,
                                                   const BrowserEnvironment& environment) {
  const auto executor = co_await asio::this_coro::executor;
  const Clock& clock = *environment.clock;
  // Created outside the cycle loop, so a restart does not reset the schedule of interface checks.
  Ticker ticker(executor, clock, clock.steady_now(), browser_cycle_period);
  (void)ticker.poll(); // the first tick comes at once
  ReceiverGone<SnapshotSender> stop(sender);
  channels::Selector selector;

  for (;;) {
    auto interfaces = environment.list_interfaces();
    if (!interfaces)
      co_return std::pair{CycleEnd::failed, interfaces.error()};
    Cycle cycle;
    start_cycle(cycle, service, *interfaces, environment, executor);
    OpenChannel<InterfaceReport> reports(*cycle.reports);
    // Holds the latest report of each interface. It starts empty with every cycle, so a vanished
    // interface leaves nothing behind.
    std::map<NetworkInterface, discovery::InterfaceServices> table;

    std::optional<std::pair<CycleEnd, Error>> outcome;
    while (!outcome) {
      // The index of the event follows the argument order here, so the cases below must change
      // along with it.
      auto event = co_await selector.select(stop, signal, ticker, reports);
      switch (event.index()) {
      case 0:
        outcome.emplace(CycleEnd::stopped, Error{});
        break;
      case 1:
        outcome.emplace(CycleEnd::restart, Error{});
        break;
      case 2: {
        // Each tick lists the interfaces again. Finished tasks are looked for here too, so one
        // that ends early waits for the next tick before it causes a restart.
        auto listed = environment.list_interfaces();
        if (!listed)
          outcome.emplace(CycleEnd::failed, listed.error());
        else if (*listed != *interfaces || cycle.tasks.any_finished())
          outcome.emplace(CycleEnd::restart, Error{});
        break;
      }
      case 3: {
        auto& report = std::get<3>(event);
        // A report replaces everything the interface said before, and the merge then runs over the
        // whole table.
        table[report.interface] = discovery::InterfaceServices{std::move(report.services), report.access_denied};
        auto merged = discovery::merge_interface_reports(service_type, table);
        DiscoverySnapshot snapshot{std::move(merged.services), merged.access_denied};
        if (!same_snapshot(snapshot, sender.borrow()))
          sender.send(std::move(snapshot));
        break;
      }
      }
    }
    if (outcome->first == CycleEnd::restart)
      sender.send(DiscoverySnapshot{}); // every restart, even over an empty snapshot
    // The tasks are aborted on each way out of the inner loop, stop and failure included. A
    // listing failure at the top of the cycle returns earlier, when the cycle has no tasks yet.
    co_await cycle.tasks.abort_all();
    if (outcome->first != CycleEnd::restart)
      co_return std::move(*outcome);
  }
}

} // namespace

asio::awaitable<void> run_browser(std::string service_type, SnapshotSender sender, channels::Notify signal,
                                  BrowserEnvironment environment) {
  const auto executor = co_await asio::this_coro::executor;
  const Clock& clock = *environment.clock;
  ReceiverGone<SnapshotSender> stop(sender);
  channels::Selector selector;
  for (;;) {
    if (sender.poll_closed())
      co_return;
    spdlog::info("[wifi] starting DNS-SD browser for {}", service_type);
    Error failure;
    if (auto service = discovery::validate_service_type(service_type)) {
      auto [end, error] = co_await browse(service_type, *service, sender, signal, environment);
      if (end == CycleEnd::stopped)
        co_return;
      // Only a failed end gets here: browse handles restarts itself, and a stopped one has just
      // returned.
      failure = std::move(error);
    } else {
      failure = service.error();
    }
    spdlog::warn("[wifi] discovery failed for {}: {}", service_type, failure.message);
    // Services found earlier are withdrawn on failure, and the flag tells a denied permission from
    // other errors.
    sender.send(DiscoverySnapshot{{}, platform::is_permission_denied(failure)});
    // The first retry comes one full period from now. A signal cuts the wait short, and only index
    // 0, the vanished receiver, ends the loop.
    Ticker retry(executor, clock, clock.steady_now() + browser_cycle_period, browser_cycle_period);
    if ((co_await selector.select(stop, signal, retry)).index() == 0)
      co_return;
  }
}

BrowserHandle spawn_browser(const asio::any_io_executor& executor, std::string service_type,
                            BrowserEnvironment environment) {
  auto [sender, receiver] = channels::watch(DiscoverySnapshot{});
  auto [ended_sender, ended_receiver] = channels::watch(false);
  channels::Notify signal;
  asio::co_spawn(executor, run_browser(std::move(service_type), std::move(sender), signal, std::move(environment)),
                 [ended = std::make_shared<channels::WatchSender<bool>>(std::move(ended_sender))](std::exception_ptr) {
                   // Runs whether the coroutine returned or threw, so the ended channel turns true
                   // in either case.
                   ended->send(true);
                 });
  return BrowserHandle{signal, std::move(receiver), 0, std::move(ended_receiver), false};
}

} // namespace tessaline::wireless
