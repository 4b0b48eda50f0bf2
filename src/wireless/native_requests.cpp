/*
 * Turns the DNS-SD service's answers into RecordCache batches and keeps a registry that ties a
 * request id to its queue, interface and service name. start_request enters the id, callbacks look
 * it up through on_answer, and a failed status or cancel_request takes it out again. Tasks and the
 * service's threads meet at the registry's lock, which is held while an answer is read and queued.
 * Records that do not fit the requested service or the local domain are left out of the batch.
 */
#include "wireless/native_requests.hpp"

#include <utility>

#include "wireless/discovery/mdns_constants.hpp"
#include "wireless/discovery/record_expiry.hpp"
#include "wireless/discovery/service_txt.hpp"
#include "wireless/discovery/wide_names.hpp"

namespace tessaline::wireless {

namespace {

using discovery::AddressKey;
using discovery::DnsName;
using discovery::IpAddress;
using discovery::RecordCache;

constexpr std::string_view registry_name = "native DNS-SD requests";

// The span takes in the terminating zero that c_str() guarantees: u"ab" gives three units, an
// empty text one.
std::optional<DnsName> name_of(const std::u16string& text) {
  return discovery::name_from_wide(std::span<const char16_t>(text.c_str(), text.size() + 1));
}

bool in_local_domain(const DnsName& name) { return !name.labels.empty() && name.labels.back() == "local"; }

std::optional<discovery::ServiceTxt> read_txt(std::span<const std::string> strings) {
  const auto keys = discovery::build_txt_map(strings);
  if (!keys)
    return std::nullopt;
  return discovery::parse_service_txt(*keys);
}

// Adds at most one entry to `batch`. A later record with the same key replaces the earlier one,
// expiry included; a record whose names cannot be read or do not fit is dropped alone, and the
// others stay.
void read_record(const platform::DnsSdRecord& record, const DnsName& service, discovery::Instant now,
                 RecordCache& batch) {
  const auto owner = name_of(record.owner);
  if (!owner)
    return;
  const auto expiry = discovery::expiry_from_ttl(now, record.ttl);
  switch (record.type) {
  case platform::dns_sd_type_ptr: {
    const auto target = name_of(record.target);
    if (*owner == service && target && discovery::is_instance_of(*target, service))
      batch.ptr[*target] = expiry;
    return;
  }
  case platform::dns_sd_type_srv: {
    const auto host = name_of(record.target);
    if (discovery::is_instance_of(*owner, service) && host && in_local_domain(*host))
      batch.srv[*owner] = discovery::SrvEntry{*host, record.port, expiry};
    return;
  }
  case platform::dns_sd_type_txt: {
    if (!discovery::is_instance_of(*owner, service) || record.strings.size() > native_max_txt_strings)
      return;
    if (auto txt = read_txt(record.strings))
      batch.txt[*owner] = discovery::TxtEntry{std::move(*txt), expiry};
    return;
  }
  // Address records name a host, not an instance, so there is no service to check here, only the
  // domain.
  case platform::dns_sd_type_a:
    if (in_local_domain(*owner))
      batch.addresses[AddressKey{*owner, IpAddress::v4(std::span<const std::uint8_t, 4>(record.address.data(), 4))}] =
          expiry;
    return;
  case platform::dns_sd_type_aaaa:
    if (in_local_domain(*owner))
      batch.addresses[AddressKey{*owner, IpAddress::v6(record.address)}] = expiry;
    return;
  default:
    return;
  }
}

} // namespace

NativeRequests::NativeRequests(std::shared_ptr<platform::DnsSdService> service, const Clock& clock)
    : service_(std::move(service)), clock_(clock) {}

std::optional<NativeRequest> NativeRequests::start_request(const DnsName& service, std::uint32_t if_index,
                                                           const std::optional<DnsName>& instance,
                                                           const NativeCallbackSender& queue) {
  const auto query_name = discovery::name_to_wide(instance ? *instance : service);
  if (!query_name)
    return std::nullopt;
  // Ids come from a counter, so a late callback does not hit a newer request. The first id, 0, is
  // a valid one; it is a zero cancel handle that means there is nothing to cancel.
  NativeRequest request{instance ? NativeRequestKind::resolve : NativeRequestKind::browse, next_id_++, 0};
  {
    // Entered before the service is called, since a callback may run before that call returns and
    // would find no entry.
    auto registry = registry_.lock(registry_name);
    if (!registry)
      return std::nullopt;
    (*registry)->emplace(request.id, Entry{queue, if_index, service});
  }
  // The service is called without the registry's lock: its callbacks take that lock on threads of their own.
  const platform::DnsSdRequest asked{if_index, *query_name, request.id};
  // The weak reference lets a callback that outlives this object do nothing, without keeping the
  // object alive. It works only while a shared_ptr owns the object; otherwise lock() fails and the
  // answers are lost.
  std::weak_ptr<NativeRequests> self = weak_from_this();
  std::uint32_t status = 0;
  if (request.kind == NativeRequestKind::browse)
    status = service_->browse(
        asked,
        [self](std::uint32_t status, std::uint64_t id, std::span<const platform::DnsSdRecord> records) {
          if (auto requests = self.lock())
            requests->browse_answered(status, id, records);
        },
        request.cancel);
  else
    status = service_->resolve(
        asked,
        [self](std::uint32_t status, std::uint64_t id, const platform::DnsSdInstance* instance) {
          if (auto requests = self.lock())
            requests->resolve_answered(status, id, instance);
        },
        request.cancel);
  if (status != platform::dns_sd_request_pending) {
    cancel_request(request);
    return std::nullopt;
  }
  return request;
}

bool NativeRequests::request_alive(std::uint64_t id) {
  auto registry = registry_.lock(registry_name);
  return registry && (*registry)->contains(id);
}

void NativeRequests::cancel_request(const NativeRequest& request) {
  bool was_open = false;
  {
    // The erase decides whether the service is called: after a failed status on_answer has already
    // removed the entry, so it returns 0 and no cancel follows. The inner block ends the lock
    // before the service is called.
    auto registry = registry_.lock(registry_name);
    if (registry)
      was_open = (*registry)->erase(request.id) > 0;
  }
  if (!was_open || request.cancel == 0)
    return;
  if (request.kind == NativeRequestKind::browse)
    service_->cancel_browse(request.cancel);
  else
    service_->cancel_resolve(request.cancel);
}

void NativeRequests::on_answer(std::uint32_t status, std::uint64_t id,
                               const std::function<void(const Entry&)>& answered) {
  auto registry = registry_.lock(registry_name);
  if (!registry)
    return;
  const auto found = (*registry)->find(id);
  if (found == (*registry)->end())
    return;
  if (status != 0) {
    auto queue = std::move(found->second.queue);
    (*registry)->erase(found);
    (void)queue.try_send(NativeCallbackItem{id, std::nullopt});
    return;
  }
  // Runs under the lock, so `answered` must not wait or call anything that locks the registry
  // again.
  answered(found->second);
}

void NativeRequests::browse_answered(std::uint32_t status, std::uint64_t id,
                                     std::span<const platform::DnsSdRecord> records) {
  on_answer(status, id, [&](const Entry& entry) {
    RecordCache batch;
    const auto now = clock_.steady_now();
    // Of 600 records the first 512 are read. A batch left empty is still sent, and differs from
    // the missing batch that ends a request.
    const auto count = std::min(records.size(), native_max_browse_records);
    for (const auto& record : records.first(count))
      read_record(record, entry.service, now, batch);
    (void)entry.queue.try_send(NativeCallbackItem{id, std::move(batch)});
  });
}

void NativeRequests::resolve_answered(std::uint32_t status, std::uint64_t id, const platform::DnsSdInstance* instance) {
  on_answer(status, id, [&](const Entry& entry) {
    if (!instance)
      return;
    // Index 0 is accepted for any interface: with if_index 7, 0 and 7 pass and 3 is dropped. These
    // early returns queue nothing, so the resolve stays open until another answer or its deadline.
    if (instance->interface_index != 0 && instance->interface_index != entry.if_index)
      return;
    const auto name = name_of(instance->name);
    const auto host = name_of(instance->host);
    if (!name || !discovery::is_instance_of(*name, entry.service) || !host || !in_local_domain(*host))
      return;
    // No TTL is read from a resolved instance, so all its records get the longest lifetime.
    const auto expiry = clock_.steady_now() + discovery::longest_record_lifetime;
    RecordCache batch;
    batch.srv[*name] = discovery::SrvEntry{*host, instance->port, expiry};
    if (auto txt = read_txt(instance->txt))
      batch.txt[*name] = discovery::TxtEntry{std::move(*txt), expiry};
    if (instance->ipv4)
      batch.addresses[AddressKey{*host, IpAddress::v4(*instance->ipv4)}] = expiry;
    if (instance->ipv6)
      batch.addresses[AddressKey{*host, IpAddress::v6(*instance->ipv6)}] = expiry;
    (void)entry.queue.try_send(NativeCallbackItem{id, std::move(batch)});
  });
}

} // namespace tessaline::wireless
