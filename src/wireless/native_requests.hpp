#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>

#include "platform/dns_sd_service.hpp"
#include "support/channels/queue.hpp"
#include "support/clock.hpp"
#include "support/mutex.hpp"
#include "wireless/discovery/dns_name.hpp"
#include "wireless/discovery/record_cache.hpp"

namespace tessaline::wireless {

// Bounds of the native browse: the callback queue of one task, and the records read from one browse answer.
inline constexpr std::size_t native_callback_queue_capacity = 64;
inline constexpr std::size_t native_max_browse_records = 512;
// A TXT record with more strings than this is not read.
inline constexpr std::size_t native_max_txt_strings = 128;

// What a callback hands its task: the records of an answer, or (no batch) the end of the request.
struct NativeCallbackItem {
  std::uint64_t request = 0;
  std::optional<discovery::RecordCache> batch;
};
using NativeCallbackSender = channels::Sender<NativeCallbackItem>;

enum class NativeRequestKind { browse, resolve };

// A request its task owns.
struct NativeRequest {
  NativeRequestKind kind = NativeRequestKind::browse;
  std::uint64_t id = 0;
  platform::DnsSdCancelHandle cancel = 0;
};

// The requests open with the system's DNS-SD service, one registry for all native browse tasks. A callback
// finds its request by the id it carries (never a pointer), so one that comes after its request was cancelled
// finds nothing and is ignored. Callbacks only copy what they need into a batch and try to queue it: a full or
// closed queue loses the batch, and the records come again with the next answer.
class NativeRequests : public std::enable_shared_from_this<NativeRequests> {
public:
  NativeRequests(std::shared_ptr<platform::DnsSdService> service, const Clock& clock);

  // Browses `service` (no instance) or resolves `instance` on interface `if_index`, its callbacks going to
  // `queue`. Nothing when the name cannot be written, the registry is unusable or the service refuses.
  std::optional<NativeRequest> start_request(const discovery::DnsName& service, std::uint32_t if_index,
                                             const std::optional<discovery::DnsName>& instance,
                                             const NativeCallbackSender& queue);
  bool request_alive(std::uint64_t id);
  // Forgets the request and, when it was still open, cancels it with the service.
  void cancel_request(const NativeRequest& request);

  // The service's callbacks.
  void browse_answered(std::uint32_t status, std::uint64_t id, std::span<const platform::DnsSdRecord> records);
  void resolve_answered(std::uint32_t status, std::uint64_t id, const platform::DnsSdInstance* instance);

private:
  struct Entry {
    NativeCallbackSender queue;
    std::uint32_t if_index = 0;
    discovery::DnsName service;
  };

  // Runs `answered` on the open request `id` with the registry locked. A failed status ends the request instead,
  // its queue told with an empty item; an unknown id is ignored.
  void on_answer(std::uint32_t status, std::uint64_t id, const std::function<void(const Entry&)>& answered);

  std::shared_ptr<platform::DnsSdService> service_;
  const Clock& clock_;
  std::atomic<std::uint64_t> next_id_{0};
  Mutex<std::map<std::uint64_t, Entry>> registry_;
};

} // namespace tessaline::wireless
