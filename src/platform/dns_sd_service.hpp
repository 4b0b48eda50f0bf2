#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace tessaline::platform {

// The answer of the system's DNS-SD service to a request it has taken on; any other answer refuses the request.
inline constexpr std::uint32_t dns_sd_request_pending = 9506;

// Record types as the DNS numbers them.
inline constexpr std::uint16_t dns_sd_type_a = 1;
inline constexpr std::uint16_t dns_sd_type_ptr = 12;
inline constexpr std::uint16_t dns_sd_type_txt = 16;
inline constexpr std::uint16_t dns_sd_type_aaaa = 28;
inline constexpr std::uint16_t dns_sd_type_srv = 33;

// One record of a browse answer. Names are NUL-terminated UTF-16, as the service hands them over.
struct DnsSdRecord {
  std::u16string owner;
  std::uint16_t type = 0;
  std::uint32_t ttl = 0;                  // seconds
  std::u16string target;                  // PTR: the pointed-to name; SRV: the host
  std::uint16_t port = 0;                 // SRV
  std::vector<std::string> strings;       // TXT: the character strings
  std::array<std::uint8_t, 16> address{}; // A: the first four bytes; AAAA: all sixteen
};

// One resolved service instance.
struct DnsSdInstance {
  std::u16string name; // the full instance name
  std::u16string host;
  std::uint16_t port = 0;
  std::uint32_t interface_index = 0; // 0 when the service does not say
  std::vector<std::string> txt;      // the TXT record's strings, "key=value"
  std::optional<std::array<std::uint8_t, 4>> ipv4;
  std::optional<std::array<std::uint8_t, 16>> ipv6;
};

// What a browse or resolve asks for. `context` comes back with every callback of the request.
struct DnsSdRequest {
  std::uint32_t interface_index = 0;
  std::u16string query_name; // the service type to browse, or the instance to resolve
  std::uint64_t context = 0;
};

// Callbacks run on threads of the service, until the request is cancelled or has reported a failure (a non-zero
// status). What they are handed lives only for the call.
using DnsSdBrowseCallback =
    std::function<void(std::uint32_t status, std::uint64_t context, std::span<const DnsSdRecord> records)>;
using DnsSdResolveCallback =
    std::function<void(std::uint32_t status, std::uint64_t context, const DnsSdInstance* instance)>;

// Names a request the service has taken on; 0 names none.
using DnsSdCancelHandle = std::uint64_t;

// The system's DNS-SD browse and resolve.
class DnsSdService {
public:
  virtual ~DnsSdService() = default;
  // `dns_sd_request_pending` with `cancel` filled in, or the status that refused the request.
  virtual std::uint32_t browse(const DnsSdRequest& request, DnsSdBrowseCallback callback,
                               DnsSdCancelHandle& cancel) = 0;
  virtual std::uint32_t resolve(const DnsSdRequest& request, DnsSdResolveCallback callback,
                                DnsSdCancelHandle& cancel) = 0;
  // After these return, the request's callbacks have ended and no new one starts.
  virtual void cancel_browse(DnsSdCancelHandle cancel) = 0;
  virtual void cancel_resolve(DnsSdCancelHandle cancel) = 0;
};

// The system's service, or why there is none to use (on Linux: no avahi-daemon answers on the system bus).
Result<std::shared_ptr<DnsSdService>> open_dns_sd_service();

} // namespace tessaline::platform
