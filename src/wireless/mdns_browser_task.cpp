/*
 * One loop waits on five sources at once (the report receiver going away, the tick, unicast
 * replies, multicast traffic, native batches) and feeds what comes into one MdnsBrowserState. The
 * state decides what to ask and when to open sockets; the code here does the opening, sending and
 * receiving and tells the state the results. Both sockets are optionals, so either can be lost and
 * opened again at a later tick while the loop goes on. After a handled event the state is asked
 * for a report, and the loop ends once a report can no longer be delivered.
 */
#include "wireless/mdns_browser_task.hpp"

#include <system_error>
#include <utility>
#include <vector>

#include <asio/buffer.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "support/channels/select.hpp"
#include "wireless/browse_sources.hpp"
#include "wireless/discovery/mdns_query.hpp"
#include "wireless/discovery/mdns_source_check.hpp"
#include "wireless/udp_socket.hpp"

namespace tessaline::wireless {

namespace {

using discovery::InterfaceReport;
using discovery::MdnsBrowserState;
using discovery::RecordCache;

// The sockets of a running browser: each may be absent, the query socket then with the error that made it so.
class BrowserSockets {
public:
  // Moves the sockets out of `given`, which is kept by reference for its openers and interface and
  // so must outlive this object.
  explicit BrowserSockets(InterfaceSockets& given) : given_(given) {
    if (given.query)
      query_.emplace(std::move(*given.query));
    else
      query_error_ = given.query.error();
    listener_ = std::move(given.listener);
  }

  std::optional<asio::ip::udp::socket>& query() { return query_; }
  std::optional<asio::ip::udp::socket>& listener() { return listener_; }
  const std::error_code& query_error() const { return query_error_; }

  void lose_query(std::error_code error) {
    query_.reset();
    query_error_ = error;
  }

  void reopen_query(const asio::any_io_executor& executor) {
    auto opened = given_.openers.query(executor, given_.interface);
    if (opened)
      query_.emplace(std::move(*opened));
    else
      lose_query(opened.error());
  }

  bool open_listener(const asio::any_io_executor& executor) {
    auto opened = given_.openers.listener(executor, given_.interface);
    if (!opened)
      return false; // retried with the growing delay; the reason itself changes nothing
    listener_.emplace(std::move(*opened));
    return true;
  }

private:
  InterfaceSockets& given_;
  std::optional<asio::ip::udp::socket> query_;
  // Only meaningful while query_ is empty: a successful reopen leaves the old error here.
  std::error_code query_error_;
  std::optional<asio::ip::udp::socket> listener_;
};

asio::awaitable<void> run_tick(MdnsBrowserState& state, BrowserSockets& sockets, InterfaceSockets& given,
                               Ticker::TimePoint scheduled, const Clock& clock) {
  const auto executor = co_await asio::this_coro::executor;
  const auto now = clock.steady_now();
  const auto plan = state.plan_tick(scheduled, now, sockets.listener().has_value(), sockets.query().has_value());
  if (plan.open_listener)
    state.listener_attempt(sockets.open_listener(executor), now);
  if (plan.signal_refresh)
    given.refresh.notify_one();
  if (plan.reopen_query)
    sockets.reopen_query(executor);

  // Checked after the reopen, so when that fails the flag follows its error and not the one that
  // lost the socket.
  if (!sockets.query()) {
    state.set_access_denied(discovery::is_access_denied(sockets.query_error()));
  } else {
    const auto destination = discovery::to_endpoint(given.destination);
    for (const auto& question : state.questions()) {
      const auto message = discovery::encode_mdns_query(question.name, question.type);
      if (!message)
        continue;
      // A socket not ready to send yet is waited out by the asynchronous send itself.
      const auto [error, size] = co_await sockets.query()->async_send_to(
          asio::buffer(*message), destination, asio::experimental::as_tuple(asio::use_awaitable));
      // One failed send gives up the socket and the remaining questions: if the second of three
      // fails, the third is not tried, and a later tick's plan decides on reopening.
      if (error) {
        state.set_access_denied(discovery::is_access_denied(error));
        sockets.lose_query(error);
        break;
      }
      state.set_access_denied(false);
    }
  }
  // Cleared even when nothing was sent, so unsent questions do not pile up over ticks without a
  // socket.
  state.clear_questions();
}

// What a received datagram does: nothing more (ignored, or a transient error), or a report update.
enum class Received { ignored, handled };

// Resets `socket` on a lasting error and stores that error through `lost` if given; the listener's
// caller passes null because no error is kept for it. Losing a socket counts as handled, so the
// loop still looks for a report.
Received take_datagram(const Datagram& datagram, std::span<const std::uint8_t> buffer,
                       std::optional<asio::ip::udp::socket>& socket, const discovery::NetworkInterface& interface,
                       MdnsBrowserState& state, const Clock& clock, std::error_code* lost) {
  if (datagram.error) {
    if (is_transient_socket_error(datagram.error))
      return Received::ignored;
    socket.reset();
    if (lost)
      *lost = datagram.error;
    return Received::handled;
  }
  // Unicast replies pass the same check as the link's traffic: an answer from off the link must not be taken.
  if (!discovery::accept_mdns_source(interface, datagram.source))
    return Received::ignored;
  state.ingest(buffer.first(datagram.size), clock.steady_now());
  return Received::handled;
}

} // namespace

asio::awaitable<void> run_mdns_browser(discovery::DnsName service, InterfaceSockets given,
                                       channels::Sender<InterfaceReport> reports, const Clock& clock) {
  const auto executor = co_await asio::this_coro::executor;
  const auto start = clock.steady_now();
  MdnsBrowserState state(std::move(service), given.interface, start);
  BrowserSockets sockets(given);
  // One buffer per socket, since a receive may be waiting on each at the same time.
  std::vector<std::uint8_t> query_buffer(mdns_receive_buffer_size);
  std::vector<std::uint8_t> listener_buffer(mdns_receive_buffer_size);

  ReceiverGone<channels::Sender<InterfaceReport>> gone(reports);
  Ticker ticker(executor, clock, start, discovery::browser_tick_period);
  DatagramSource replies(sockets.query(), query_buffer);
  DatagramSource traffic(sockets.listener(), listener_buffer);
  OpenChannel<RecordCache> batches(given.batches);
  channels::Selector selector;

  for (;;) {
    auto event = co_await selector.select(gone, ticker, replies, traffic, batches);
    switch (event.index()) {
    case 0:
      co_return;
    case 1:
      // Awaited in place, so the loop handles no other event, and drops no socket for one, while a
      // query is being sent.
      co_await run_tick(state, sockets, given, std::get<1>(event), clock);
      break;
    case 2: {
      // Stays zero, and so false, unless take_datagram dropped the socket; lose_query then records
      // the error for the next tick to read.
      std::error_code lost;
      if (take_datagram(std::get<2>(event), query_buffer, sockets.query(), given.interface, state, clock, &lost) ==
          Received::ignored)
        continue;
      if (lost)
        sockets.lose_query(lost);
      break;
    }
    case 3:
      if (take_datagram(std::get<3>(event), listener_buffer, sockets.listener(), given.interface, state, clock,
                        nullptr) == Received::ignored)
        continue;
      break;
    case 4:
      state.merge(std::get<4>(event));
      break;
    }
    if (auto report = state.take_report(clock.steady_now()))
      if (!co_await reports.send(std::move(*report)))
        co_return;
  }
}

} // namespace tessaline::wireless
