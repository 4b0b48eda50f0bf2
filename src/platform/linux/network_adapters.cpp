#include "platform/network_adapters.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include <linux/if.h>
#include <linux/if_addr.h>
#include <linux/if_arp.h>
#include <linux/ipv6.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/linux/system_error.hpp"

namespace tessaline::platform {

namespace {

// The names TESSALINE_NETWORK_INTERFACES allows, or nothing when it is unset (every adapter allowed).
std::optional<std::set<std::string, std::less<>>> allowed_names() {
  const char* value = std::getenv("TESSALINE_NETWORK_INTERFACES");
  if (!value)
    return std::nullopt;
  std::set<std::string, std::less<>> names;
  std::string_view rest = value;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    const auto name = rest.substr(0, comma);
    if (!name.empty())
      names.emplace(name);
    if (comma == std::string_view::npos)
      break;
    rest.remove_prefix(comma + 1);
  }
  return names;
}

class NetlinkSocket {
public:
  explicit NetlinkSocket(int fd) : fd_(fd) {}
  NetlinkSocket(const NetlinkSocket&) = delete;
  NetlinkSocket& operator=(const NetlinkSocket&) = delete;
  ~NetlinkSocket() { ::close(fd_); }
  int fd() const { return fd_; }

private:
  int fd_;
};

// Whether a listing saw one consistent state of the kernel's tables.
enum class DumpOutcome { complete, interrupted };

// Sends one dump request and hands every answer message to `take`. An answer flagged as interrupted means the
// kernel's tables changed while it was being read, so the whole listing is read again.
Result<DumpOutcome> dump(const NetlinkSocket& socket, std::uint16_t type, std::uint32_t sequence,
                         const std::function<void(const nlmsghdr&)>& take) {
  struct {
    nlmsghdr header;
    rtgenmsg body;
  } request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtgenmsg));
  request.header.nlmsg_type = type;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = sequence;
  request.body.rtgen_family = AF_UNSPEC;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(socket.fd(), &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) < 0)
    return linux_os::system_failure(errno);

  bool interrupted = false;
  std::vector<char> buffer(65536); // larger than any dump chunk the kernel sends
  while (true) {
    const ssize_t received = ::recv(socket.fd(), buffer.data(), buffer.size(), 0);
    if (received < 0) {
      if (errno == EINTR)
        continue;
      return linux_os::system_failure(errno);
    }
    if (received == 0)
      return fail("netlink socket closed during a listing");
    auto remaining = static_cast<unsigned>(received);
    for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, remaining);
         header = NLMSG_NEXT(header, remaining)) {
      if (header->nlmsg_seq != sequence)
        continue;
      if (header->nlmsg_flags & NLM_F_DUMP_INTR)
        interrupted = true;
      if (header->nlmsg_type == NLMSG_DONE)
        return interrupted ? DumpOutcome::interrupted : DumpOutcome::complete;
      if (header->nlmsg_type == NLMSG_ERROR) {
        if (header->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr)))
          return fail("malformed netlink error message");
        const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
        if (error->error == 0)
          continue;
        return linux_os::system_failure(-error->error);
      }
      take(*header);
    }
  }
}

AdapterKind kind_of(const ifinfomsg& link) {
  if (link.ifi_type == ARPHRD_LOOPBACK || (link.ifi_flags & IFF_LOOPBACK))
    return AdapterKind::loopback;
  switch (link.ifi_type) {
  case ARPHRD_TUNNEL:
  case ARPHRD_TUNNEL6:
  case ARPHRD_SIT:
  case ARPHRD_IPGRE:
  case ARPHRD_IP6GRE:
  case ARPHRD_NONE: // tun devices and other layer-3 tunnels without a hardware header
    return AdapterKind::tunnel;
  case ARPHRD_PPP:
    return AdapterKind::point_to_point;
  default:
    break;
  }
  if (link.ifi_flags & IFF_POINTOPOINT)
    return AdapterKind::point_to_point;
  return AdapterKind::other;
}

// IPv6 is on for a link when the kernel keeps IPv6 state for it and its disable_ipv6 setting is 0.
bool ipv6_enabled(const rtattr* af_spec) {
  auto length = RTA_PAYLOAD(af_spec);
  for (auto* family = static_cast<const rtattr*>(RTA_DATA(af_spec)); RTA_OK(family, length);
       family = RTA_NEXT(family, length)) {
    if (family->rta_type != AF_INET6)
      continue;
    auto inner = RTA_PAYLOAD(family);
    for (auto* attribute = static_cast<const rtattr*>(RTA_DATA(family)); RTA_OK(attribute, inner);
         attribute = RTA_NEXT(attribute, inner)) {
      if (attribute->rta_type != IFLA_INET6_CONF)
        continue;
      if (RTA_PAYLOAD(attribute) < (DEVCONF_DISABLE_IPV6 + 1) * sizeof(std::int32_t))
        return true;
      std::int32_t disabled = 0;
      std::memcpy(&disabled, static_cast<const char*>(RTA_DATA(attribute)) + DEVCONF_DISABLE_IPV6 * sizeof disabled,
                  sizeof disabled);
      return disabled == 0;
    }
    return true;
  }
  return false;
}

void take_link(const nlmsghdr& header, std::vector<NetworkAdapter>& adapters) {
  if (header.nlmsg_type != RTM_NEWLINK || header.nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg)))
    return;
  const auto* link = static_cast<const ifinfomsg*>(NLMSG_DATA(&header));
  NetworkAdapter adapter;
  adapter.if_index = static_cast<std::uint32_t>(link->ifi_index);
  adapter.up = (link->ifi_flags & IFF_UP) && (link->ifi_flags & IFF_RUNNING);
  adapter.multicast = link->ifi_flags & IFF_MULTICAST;
  adapter.kind = kind_of(*link);
  bool has_ipv6 = false;
  auto length = IFLA_PAYLOAD(&header);
  for (auto* attribute = IFLA_RTA(link); RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
    if (attribute->rta_type == IFLA_IFNAME)
      adapter.name = std::string(static_cast<const char*>(RTA_DATA(attribute)),
                                 strnlen(static_cast<const char*>(RTA_DATA(attribute)), RTA_PAYLOAD(attribute)));
    else if (attribute->rta_type == IFLA_AF_SPEC)
      has_ipv6 = ipv6_enabled(attribute);
  }
  adapter.ipv6_if_index = has_ipv6 ? adapter.if_index : 0;
  adapters.push_back(std::move(adapter));
}

struct IndexedAddress {
  std::uint32_t if_index = 0;
  AdapterAddress address;
};

void take_address(const nlmsghdr& header, std::vector<IndexedAddress>& addresses) {
  if (header.nlmsg_type != RTM_NEWADDR || header.nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg)))
    return;
  const auto* message = static_cast<const ifaddrmsg*>(NLMSG_DATA(&header));
  if (message->ifa_family != AF_INET && message->ifa_family != AF_INET6)
    return;
  const std::size_t size = message->ifa_family == AF_INET ? 4 : 16;
  IndexedAddress entry;
  entry.if_index = message->ifa_index;
  entry.address.family = message->ifa_family == AF_INET ? AdapterAddressFamily::ipv4 : AdapterAddressFamily::ipv6;
  entry.address.prefix_len = message->ifa_prefixlen;
  std::uint32_t flags = message->ifa_flags;
  const rtattr* local = nullptr;
  const rtattr* address = nullptr;
  auto length = IFA_PAYLOAD(&header);
  for (auto* attribute = IFA_RTA(message); RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
    if (attribute->rta_type == IFA_LOCAL)
      local = attribute;
    else if (attribute->rta_type == IFA_ADDRESS)
      address = attribute;
    else if (attribute->rta_type == IFA_FLAGS && RTA_PAYLOAD(attribute) >= sizeof flags)
      std::memcpy(&flags, RTA_DATA(attribute), sizeof flags);
  }
  // IFA_LOCAL is the interface's own address; IFA_ADDRESS is the peer's on point-to-point links.
  const rtattr* own = local ? local : address;
  if (!own || RTA_PAYLOAD(own) < size)
    return;
  std::memcpy(entry.address.bytes.data(), RTA_DATA(own), size);
  entry.address.preferred = (flags & (IFA_F_TENTATIVE | IFA_F_DADFAILED | IFA_F_DEPRECATED)) == 0;
  addresses.push_back(entry);
}

Result<DumpOutcome> read_adapters(std::vector<NetworkAdapter>& adapters) {
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0)
    return linux_os::system_failure(errno);
  const NetlinkSocket socket(fd);
  adapters.clear();
  const auto links = TRY(dump(socket, RTM_GETLINK, 1, [&](const nlmsghdr& header) { take_link(header, adapters); }));
  std::vector<IndexedAddress> addresses;
  const auto addrs =
      TRY(dump(socket, RTM_GETADDR, 2, [&](const nlmsghdr& header) { take_address(header, addresses); }));
  if (links == DumpOutcome::interrupted || addrs == DumpOutcome::interrupted)
    return DumpOutcome::interrupted;
  std::map<std::uint32_t, NetworkAdapter*> by_index;
  for (auto& adapter : adapters)
    by_index[adapter.if_index] = &adapter;
  for (const auto& entry : addresses) {
    const auto found = by_index.find(entry.if_index);
    // An address of a link that appeared after the link listing: the tables changed under us.
    if (found == by_index.end())
      return DumpOutcome::interrupted;
    found->second->addresses.push_back(entry.address);
  }
  return DumpOutcome::complete;
}

} // namespace

Result<std::vector<NetworkAdapter>> list_network_adapters() {
  const auto allowed = allowed_names();
  if (allowed && allowed->empty())
    return std::vector<NetworkAdapter>{};
  std::vector<NetworkAdapter> adapters;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (TRY(read_adapters(adapters)) == DumpOutcome::interrupted)
      continue;
    if (allowed)
      std::erase_if(adapters, [&](const NetworkAdapter& adapter) { return !allowed->contains(adapter.name); });
    return adapters;
  }
  return fail("network adapters changed during enumeration");
}

bool is_permission_denied(const Error& error) {
  return error.message == linux_os::system_message(EACCES) || error.message == linux_os::system_message(EPERM);
}

} // namespace tessaline::platform
