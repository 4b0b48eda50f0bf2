#pragma once

#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/child_process.hpp"
#include "support/result.hpp"

namespace tessaline::testing {

// A network namespace of the test's own, named uniquely per run and deleted (with every link in it) when the
// object goes, whether or not the test passed. Traffic and multicast inside it never reach a real interface.
class NetworkNamespace {
public:
  // Fails with the reason, which a test skips with, when this process may not create namespaces (no root or
  // CAP_SYS_ADMIN, no `ip`) or may create them but not enter them: `ip -n` and `ip netns exec` make `/` a slave
  // mount first, which fails where `/` is no mount point (a chroot, some containers). The first namespace of the
  // process finds that out; every later one then fails at once with the same reason.
  static Result<NetworkNamespace> create(std::string_view purpose) {
    static std::optional<std::string> unusable;
    static bool entered = false;
    if (unusable)
      return fail("{}", *unusable);
    std::random_device random;
    NetworkNamespace space(fmt::format("tsl-{}-{}-{:06x}", purpose, ::getpid(), random() & 0xffffff));
    auto added = run({"ip", "netns", "add", space.name_});
    if (!added)
      return fail("cannot create a network namespace (needs root and iproute2): {}", added.error().message);
    space.created_ = true;
    if (!entered) {
      auto probe = space.ip({"link", "show", "lo"});
      if (!probe) {
        unusable = fmt::format("network namespaces can be created but not entered here (is `/` a mount point? "
                               "in a chroot it must be one): {}",
                               probe.error().message);
        return fail("{}", *unusable);
      }
      entered = true;
    }
    return space;
  }

  NetworkNamespace(NetworkNamespace&& other) noexcept
      : name_(std::move(other.name_)), created_(std::exchange(other.created_, false)) {}
  NetworkNamespace& operator=(NetworkNamespace&&) = delete;
  ~NetworkNamespace() {
    if (created_)
      (void)run({"ip", "netns", "delete", name_});
  }

  const std::string& name() const { return name_; }

  // `ip -n NAME <arguments>`, e.g. {"link", "set", "lo", "up"}.
  Result<void> ip(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), {"ip", "-n", name_});
    return run(std::move(arguments));
  }

  // A command run inside the namespace through `ip netns exec`.
  Result<void> exec(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), {"ip", "netns", "exec", name_});
    return run(std::move(arguments));
  }

  // Calls `work` on a thread that has joined the namespace; sockets it opens belong to the namespace.
  template <typename Work> auto inside(Work work) const -> Result<decltype(work())> {
    std::optional<decltype(work())> result;
    int error = 0;
    std::thread thread([&] {
      const int fd = ::open(fmt::format("/run/netns/{}", name_).c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) {
        error = errno;
        if (fd >= 0)
          ::close(fd);
        return;
      }
      ::close(fd);
      result.emplace(work());
    });
    thread.join();
    if (!result)
      return fail("cannot join network namespace {}: errno {}", name_, error);
    return std::move(*result);
  }

  // Waits until `settled` holds, checking again whenever a link or address of the namespace changes (its
  // operational state and duplicate-address detection settle a moment after a command). False when ten
  // seconds pass without a change while it does not hold.
  bool wait_until(const std::function<bool()>& settled) const {
    const int fd = inside([] { return ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE); }).value_or(-1);
    if (fd < 0)
      return settled();
    sockaddr_nl groups{};
    groups.nl_family = AF_NETLINK;
    groups.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    const bool subscribed = ::bind(fd, reinterpret_cast<sockaddr*>(&groups), sizeof groups) == 0;
    bool holds = settled();
    for (int changes = 0; subscribed && !holds && changes < 1000; ++changes) {
      pollfd wait{fd, POLLIN, 0};
      if (::poll(&wait, 1, 10'000) <= 0)
        break;
      char buffer[65536];
      while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
      }
      holds = settled();
    }
    ::close(fd);
    return holds;
  }

private:
  explicit NetworkNamespace(std::string name) : name_(std::move(name)) {}

  static Result<void> run(std::vector<std::string> argv) {
    using namespace std::chrono_literals;
    const std::string command = fmt::format("{}", fmt::join(argv, " "));
    auto child = platform::ChildProcess::start({std::move(argv), {}, false, false, true});
    if (!child)
      return fail("{}: {}", command, child.error().message);
    std::string text;
    while (auto line = child->read_stderr_line(30s)) {
      if (!*line)
        break;
      text += (text.empty() ? "" : " ") + **line;
    }
    auto status = child->wait(30s);
    if (!status)
      return fail("{}: {}", command, status.error().message);
    if (*status != 0)
      return fail("{} exited with {}: {}", command, *status, text);
    return {};
  }

  std::string name_;
  bool created_ = false;
};

} // namespace tessaline::testing
