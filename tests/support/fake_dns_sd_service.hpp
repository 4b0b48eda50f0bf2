#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dns_sd_service.hpp"

namespace tessaline::testing {

// ASCII text as the service's UTF-16 names.
inline std::u16string wide(std::string_view ascii) { return {ascii.begin(), ascii.end()}; }

// The pointer record a browse for the Tessaline service type is answered with, naming the instance `label`.
inline platform::DnsSdRecord tessaline_pointer(std::string_view label, std::uint32_t ttl = 120) {
  platform::DnsSdRecord record;
  record.owner = wide("_tessaline._udp.local");
  record.type = platform::dns_sd_type_ptr;
  record.ttl = ttl;
  record.target = wide(std::string(label) + "._tessaline._udp.local");
  return record;
}

// The system's DNS-SD service as a script: it keeps every request it is given, answers each with the status a
// test set (pending unless told otherwise), and calls a request's callback when the test says so, the way the
// service's own threads would.
class FakeDnsSdService final : public platform::DnsSdService {
public:
  struct Request {
    bool browse = true;
    platform::DnsSdRequest asked;
    platform::DnsSdBrowseCallback on_browse;
    platform::DnsSdResolveCallback on_resolve;
    platform::DnsSdCancelHandle cancel = 0;
    bool cancelled = false;
    bool ended = false; // refused, or ended by a failure status: there is nothing left to cancel

    std::string query() const { return std::string(asked.query_name.begin(), asked.query_name.end()); }
  };

  std::uint32_t browse(const platform::DnsSdRequest& request, platform::DnsSdBrowseCallback callback,
                       platform::DnsSdCancelHandle& cancel) override {
    return take(Request{true, request, std::move(callback), {}, 0, false, false}, cancel);
  }
  std::uint32_t resolve(const platform::DnsSdRequest& request, platform::DnsSdResolveCallback callback,
                        platform::DnsSdCancelHandle& cancel) override {
    return take(Request{false, request, {}, std::move(callback), 0, false, false}, cancel);
  }
  void cancel_browse(platform::DnsSdCancelHandle cancel) override { mark_cancelled(cancel, true); }
  void cancel_resolve(platform::DnsSdCancelHandle cancel) override { mark_cancelled(cancel, false); }

  // The status the next requests get.
  void answer_with(std::uint32_t status) {
    std::lock_guard lock(mutex_);
    status_ = status;
  }

  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::vector<Request> browses() const { return of_kind(true); }
  std::vector<Request> resolves() const { return of_kind(false); }
  // Requests taken on and neither cancelled nor ended.
  std::vector<Request> open(bool browse) const {
    std::vector<Request> open;
    for (auto& request : of_kind(browse))
      if (!request.cancelled && !request.ended)
        open.push_back(request);
    return open;
  }

  // Calls the request's callback as the service's thread would; a failure status ends the request.
  void answer(const Request& request, std::uint32_t status, std::span<const platform::DnsSdRecord> records) {
    if (status != 0)
      mark_ended(request.cancel);
    request.on_browse(status, request.asked.context, records);
  }
  void answer(const Request& request, std::uint32_t status, const platform::DnsSdInstance* instance) {
    if (status != 0)
      mark_ended(request.cancel);
    request.on_resolve(status, request.asked.context, instance);
  }

private:
  std::uint32_t take(Request request, platform::DnsSdCancelHandle& cancel) {
    std::lock_guard lock(mutex_);
    if (status_ != platform::dns_sd_request_pending) {
      request.ended = true;
      requests_.push_back(std::move(request));
      return status_;
    }
    request.cancel = cancel = ++next_handle_;
    requests_.push_back(std::move(request));
    return status_;
  }
  void mark_cancelled(platform::DnsSdCancelHandle cancel, bool browse) {
    std::lock_guard lock(mutex_);
    for (auto& request : requests_)
      if (request.cancel == cancel && request.browse == browse)
        request.cancelled = true;
  }
  void mark_ended(platform::DnsSdCancelHandle cancel) {
    std::lock_guard lock(mutex_);
    for (auto& request : requests_)
      if (request.cancel == cancel)
        request.ended = true;
  }
  std::vector<Request> of_kind(bool browse) const {
    std::vector<Request> found;
    for (auto& request : requests())
      if (request.browse == browse)
        found.push_back(request);
    return found;
  }

  mutable std::mutex mutex_;
  std::uint32_t status_ = platform::dns_sd_request_pending;
  platform::DnsSdCancelHandle next_handle_ = 0;
  std::vector<Request> requests_;
};

} // namespace tessaline::testing
