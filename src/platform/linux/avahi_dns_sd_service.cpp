// The system's DNS-SD service on Linux: the avahi-daemon, through its client library on the system bus
// (DBUS_SYSTEM_BUS_ADDRESS picks the bus, as for every D-Bus client).
//
// Avahi reports instances, not records, so a browse answer is made of PTR records: one with a lifetime of
// 4500 s (the usual one of a PTR record) for an instance that appears, and one with lifetime 0 (a goodbye)
// for an instance that leaves. A resolve answer is the instance with its host, port, TXT strings and the
// address Avahi found for it.
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dns_sd_service.hpp"
#include "support/utf8.hpp"

namespace tessaline::platform {

namespace {

constexpr std::uint32_t avahi_ptr_ttl = 4500;

// Avahi's names are UTF-8; a name that is not comes over empty, which the caller refuses as a name.
std::u16string widen(const std::string& text) { return utf8_to_utf16(text).value_or(std::u16string()); }
std::string narrow(std::u16string_view wide) { return utf16_to_utf8(wide).value_or(std::string()); }

// "label.label.rest": the first `labels` labels apart from the rest. Nothing when there are fewer.
struct SplitName {
  std::string front;
  std::string rest;
};
std::optional<SplitName> split_after(const std::string& name, int labels) {
  std::size_t at = 0;
  for (int label = 0; label < labels; ++label) {
    at = name.find('.', at);
    if (at == std::string::npos)
      return std::nullopt;
    ++at;
  }
  return SplitName{name.substr(0, at - 1), name.substr(at)};
}

std::string joined(const char* name, const char* type, const char* domain) {
  std::string text;
  if (name)
    text = std::string(name) + ".";
  return text + type + "." + domain;
}

std::uint32_t failure_status(int error) { return error == 0 ? 1u : static_cast<std::uint32_t>(-error); }

class AvahiDnsSdService final : public DnsSdService {
public:
  static Result<std::shared_ptr<DnsSdService>> open() {
    auto service = std::shared_ptr<AvahiDnsSdService>(new AvahiDnsSdService());
    service->poll_ = avahi_threaded_poll_new();
    if (!service->poll_)
      return fail("DNS-SD is unavailable: cannot create the Avahi event loop");
    int error = 0;
    service->client_ =
        avahi_client_new(avahi_threaded_poll_get(service->poll_), AvahiClientFlags(0), nullptr, nullptr, &error);
    if (!service->client_)
      return fail("DNS-SD is unavailable: {}", avahi_strerror(error));
    if (avahi_threaded_poll_start(service->poll_) < 0)
      return fail("DNS-SD is unavailable: cannot start the Avahi event loop");
    service->started_ = true;
    return service;
  }

  ~AvahiDnsSdService() override {
    if (started_)
      avahi_threaded_poll_stop(poll_);
    for (auto& [handle, browse] : browses_)
      avahi_service_browser_free(browse->browser);
    for (auto& [handle, resolve] : resolves_)
      avahi_service_resolver_free(resolve->resolver);
    if (client_)
      avahi_client_free(client_);
    if (poll_)
      avahi_threaded_poll_free(poll_);
  }

  std::uint32_t browse(const DnsSdRequest& request, DnsSdBrowseCallback callback, DnsSdCancelHandle& cancel) override {
    // "_service._udp.domain"
    const auto parts = split_after(narrow(request.query_name), 2);
    if (!parts)
      return failure_status(AVAHI_ERR_INVALID_SERVICE_TYPE);
    Locked lock(poll_);
    auto browse = std::make_unique<Browse>(Browse{this, nullptr, std::move(callback), request.context, 0});
    browse->browser =
        avahi_service_browser_new(client_, interface_of(request), AVAHI_PROTO_UNSPEC, parts->front.c_str(),
                                  parts->rest.c_str(), AvahiLookupFlags(0), &AvahiDnsSdService::browsed, browse.get());
    if (!browse->browser)
      return failure_status(avahi_client_errno(client_));
    browse->handle = cancel = ++next_handle_;
    browses_.emplace(browse->handle, std::move(browse));
    return dns_sd_request_pending;
  }

  std::uint32_t resolve(const DnsSdRequest& request, DnsSdResolveCallback callback,
                        DnsSdCancelHandle& cancel) override {
    // "instance._service._udp.domain"
    const auto instance = split_after(narrow(request.query_name), 1);
    const auto type = instance ? split_after(instance->rest, 2) : std::nullopt;
    if (!type)
      return failure_status(AVAHI_ERR_INVALID_SERVICE_NAME);
    Locked lock(poll_);
    auto resolve = std::make_unique<Resolve>(Resolve{this, nullptr, std::move(callback), request.context, 0});
    resolve->resolver = avahi_service_resolver_new(
        client_, interface_of(request), AVAHI_PROTO_UNSPEC, instance->front.c_str(), type->front.c_str(),
        type->rest.c_str(), AVAHI_PROTO_UNSPEC, AvahiLookupFlags(0), &AvahiDnsSdService::resolved, resolve.get());
    if (!resolve->resolver)
      return failure_status(avahi_client_errno(client_));
    resolve->handle = cancel = ++next_handle_;
    resolves_.emplace(resolve->handle, std::move(resolve));
    return dns_sd_request_pending;
  }

  void cancel_browse(DnsSdCancelHandle cancel) override {
    Locked lock(poll_);
    if (auto found = browses_.find(cancel); found != browses_.end()) {
      avahi_service_browser_free(found->second->browser);
      browses_.erase(found);
    }
  }

  void cancel_resolve(DnsSdCancelHandle cancel) override {
    Locked lock(poll_);
    if (auto found = resolves_.find(cancel); found != resolves_.end()) {
      avahi_service_resolver_free(found->second->resolver);
      resolves_.erase(found);
    }
  }

private:
  // Callbacks run on the event loop's thread with this lock held, so holding it keeps them out.
  struct Locked {
    explicit Locked(AvahiThreadedPoll* poll) : poll(poll) { avahi_threaded_poll_lock(poll); }
    ~Locked() { avahi_threaded_poll_unlock(poll); }
    AvahiThreadedPoll* poll;
  };

  struct Browse {
    AvahiDnsSdService* owner;
    AvahiServiceBrowser* browser;
    DnsSdBrowseCallback callback;
    std::uint64_t context;
    DnsSdCancelHandle handle;
  };
  struct Resolve {
    AvahiDnsSdService* owner;
    AvahiServiceResolver* resolver;
    DnsSdResolveCallback callback;
    std::uint64_t context;
    DnsSdCancelHandle handle;
  };

  AvahiDnsSdService() = default;

  static AvahiIfIndex interface_of(const DnsSdRequest& request) {
    return request.interface_index == 0 ? AVAHI_IF_UNSPEC : static_cast<AvahiIfIndex>(request.interface_index);
  }

  static void browsed(AvahiServiceBrowser*, AvahiIfIndex, AvahiProtocol, AvahiBrowserEvent event, const char* name,
                      const char* type, const char* domain, AvahiLookupResultFlags, void* data) {
    auto* browse = static_cast<Browse*>(data);
    if (event == AVAHI_BROWSER_FAILURE) {
      const auto status = failure_status(avahi_client_errno(browse->owner->client_));
      const auto callback = std::move(browse->callback);
      const auto context = browse->context;
      // The request is over: nothing is left for its owner to cancel.
      auto owner = browse->owner;
      avahi_service_browser_free(browse->browser);
      owner->browses_.erase(browse->handle);
      callback(status, context, {});
      return;
    }
    if (event != AVAHI_BROWSER_NEW && event != AVAHI_BROWSER_REMOVE)
      return;
    DnsSdRecord record;
    record.owner = widen(joined(nullptr, type, domain));
    record.type = dns_sd_type_ptr;
    record.ttl = event == AVAHI_BROWSER_NEW ? avahi_ptr_ttl : 0;
    record.target = widen(joined(name, type, domain));
    browse->callback(0, browse->context, std::span<const DnsSdRecord>(&record, 1));
  }

  static void resolved(AvahiServiceResolver*, AvahiIfIndex interface, AvahiProtocol, AvahiResolverEvent event,
                       const char* name, const char* type, const char* domain, const char* host,
                       const AvahiAddress* address, std::uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags,
                       void* data) {
    auto* resolve = static_cast<Resolve*>(data);
    if (event != AVAHI_RESOLVER_FOUND) {
      const auto status = failure_status(avahi_client_errno(resolve->owner->client_));
      const auto callback = std::move(resolve->callback);
      const auto context = resolve->context;
      auto owner = resolve->owner;
      avahi_service_resolver_free(resolve->resolver);
      owner->resolves_.erase(resolve->handle);
      callback(status, context, nullptr);
      return;
    }
    DnsSdInstance instance;
    instance.name = widen(joined(name, type, domain));
    instance.host = widen(host ? host : "");
    instance.port = port;
    instance.interface_index = interface < 0 ? 0 : static_cast<std::uint32_t>(interface);
    for (auto* item = txt; item; item = avahi_string_list_get_next(item))
      instance.txt.emplace_back(reinterpret_cast<const char*>(avahi_string_list_get_text(item)),
                                avahi_string_list_get_size(item));
    if (address && address->proto == AVAHI_PROTO_INET) {
      std::array<std::uint8_t, 4> bytes{};
      std::memcpy(bytes.data(), &address->data.ipv4.address, 4);
      instance.ipv4 = bytes;
    } else if (address && address->proto == AVAHI_PROTO_INET6) {
      std::array<std::uint8_t, 16> bytes{};
      std::memcpy(bytes.data(), address->data.ipv6.address, 16);
      instance.ipv6 = bytes;
    }
    resolve->callback(0, resolve->context, &instance);
  }

  AvahiThreadedPoll* poll_ = nullptr;
  AvahiClient* client_ = nullptr;
  bool started_ = false;
  DnsSdCancelHandle next_handle_ = 0;
  std::map<DnsSdCancelHandle, std::unique_ptr<Browse>> browses_;
  std::map<DnsSdCancelHandle, std::unique_ptr<Resolve>> resolves_;
};

} // namespace

Result<std::shared_ptr<DnsSdService>> open_dns_sd_service() { return AvahiDnsSdService::open(); }

} // namespace tessaline::platform
