/*
 * Drives one interface's native browse from a loop over four events: the batch receiver gone, a
 * refresh, the tick and items queued by the service's callbacks. The task starts and cancels its
 * requests itself, through OpenRequests, and the callbacks' answers reach it through a bounded
 * queue. A PTR in a browse answer starts a resolve for its instance, and the batches of both kinds
 * of answer go on to the receiver. The tick repairs: it drops overdue resolves and starts a browse
 * whenever none is alive.
 */
#include "wireless/native_browse_task.hpp"

#include "support/coroutine_frames.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include <asio/this_coro.hpp>

#include "support/channels/select.hpp"
#include "wireless/browse_sources.hpp"

namespace tessaline::wireless {

namespace {

using discovery::DnsName;
using discovery::RecordCache;

struct Resolve {
  NativeRequest request;
  std::chrono::steady_clock::time_point deadline;
};

// The task's open requests; whatever way the task ends (its multicast browser gone, or aborted with its cycle),
// every one of them is cancelled.
class OpenRequests {
public:
  explicit OpenRequests(std::shared_ptr<NativeRequests> requests) : requests_(std::move(requests)) {}
  OpenRequests(const OpenRequests&) = delete;
  OpenRequests& operator=(const OpenRequests&) = delete;
  ~OpenRequests() {
    drop_browse();
    for (const auto& [name, resolve] : resolves_)
      requests_->cancel_request(resolve.request);
  }

  NativeRequests& requests() { return *requests_; }
  const std::optional<NativeRequest>& browse() const { return browse_; }
  void set_browse(std::optional<NativeRequest> browse) {
    drop_browse();
    browse_ = browse;
  }
  void drop_browse() {
    if (browse_)
      requests_->cancel_request(*browse_);
    browse_.reset();
  }

  std::map<DnsName, Resolve>& resolves() { return resolves_; }
  void drop_resolve(std::map<DnsName, Resolve>::iterator resolve) {
    requests_->cancel_request(resolve->second.request);
    resolves_.erase(resolve);
  }
  // The map is keyed by instance so that each has at most one resolve, but answers carry only an
  // id; hence the scan, over at most native_max_resolves entries.
  std::map<DnsName, Resolve>::iterator find_resolve(std::uint64_t id) {
    return std::ranges::find_if(resolves_, [&](const auto& entry) { return entry.second.request.id == id; });
  }

private:
  std::shared_ptr<NativeRequests> requests_;
  std::optional<NativeRequest> browse_;
  std::map<DnsName, Resolve> resolves_;
};

} // namespace

asio::awaitable<void> run_native_browser(DnsName service, channels::Sender<RecordCache> batches,
                                         channels::Notify refresh, std::uint32_t if_index,
                                         std::shared_ptr<NativeRequests> requests, const Clock& clock) {
  const auto executor = co_await asio::this_coro::executor;
  auto [queue_sender, queue_receiver] = channels::bounded<NativeCallbackItem>(native_callback_queue_capacity);
  OpenRequests open(std::move(requests));
  ReceiverGone<channels::Sender<RecordCache>> gone(batches);
  Ticker ticker(executor, clock, clock.steady_now(), native_tick_period);
  OpenChannel<NativeCallbackItem> items(queue_receiver);
  channels::Selector selector;

  for (;;) {
    auto event = co_await selector.select(gone, refresh, ticker, items);
    const auto now = clock.steady_now();
    switch (event.index()) {
    case 0:
      co_return; // the requests are cancelled on the way out
    case 1:
      // Dropping the browse first makes the tick that follows find none and start a new one; open
      // resolves are kept.
      open.drop_browse();
      ticker.reset_now();
      break;
    case 2: {
      for (auto resolve = open.resolves().begin(); resolve != open.resolves().end();) {
        auto next = std::next(resolve);
        // Deadlines are looked at only on ticks: with ticks at 6 s and 8 s, a resolve due at 7.5 s
        // is dropped at 8 s.
        if (resolve->second.deadline <= now)
          open.drop_resolve(resolve);
        resolve = next;
      }
      // The registry is asked too, because the item announcing a browse's end is lost when the
      // queue is full.
      if (!open.browse() || !open.requests().request_alive(open.browse()->id))
        open.set_browse(open.requests().start_request(service, if_index, std::nullopt, queue_sender));
      break;
    }
    case 3: {
      auto& item = std::get<3>(event);
      if (open.browse() && item.request == open.browse()->id) {
        if (!item.batch) {
          open.drop_browse(); // the next tick browses again
          break;
        }
        for (const auto& [instance, expiry] : item.batch->ptr) {
          auto known = open.resolves().find(instance);
          // A PTR that has already run out ends the resolve of its instance; the batch still
          // carries it to the receiver.
          if (expiry <= now) {
            if (known != open.resolves().end())
              open.drop_resolve(known);
            continue;
          }
          // An instance over the limit is passed over, not queued; a later browse answer that
          // names it can start its resolve.
          if (known != open.resolves().end() || open.resolves().size() >= native_max_resolves)
            continue;
          if (auto resolve = open.requests().start_request(service, if_index, instance, queue_sender))
            open.resolves().emplace(instance, Resolve{*resolve, now + native_resolve_limit});
        }
        if (!co_await batches.send(std::move(*item.batch)))
          co_return;
        break;
      }
      if (auto resolve = open.find_resolve(item.request); resolve != open.resolves().end()) {
        // The first item settles a resolve, answer or failure alike, and frees its place.
        open.drop_resolve(resolve);
        if (item.batch && !co_await batches.send(std::move(*item.batch)))
          co_return;
      }
      break; // anything else belongs to a request already cancelled or replaced
    }
    }
  }
}

} // namespace tessaline::wireless
