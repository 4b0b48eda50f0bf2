#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "platform/child_process.hpp"
#include "support/result.hpp"
#include "tests/support/network_namespace.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::testing {

// A private system bus: a dbus-daemon of the test's own on a socket in a scratch folder, which every client
// finds through DBUS_SYSTEM_BUS_ADDRESS. Ends (with its process group) when the object goes.
class PrivateBus {
public:
  static Result<PrivateBus> start(const std::filesystem::path& folder) {
    using namespace std::chrono_literals;
    const auto socket = folder / "system_bus_socket";
    const auto config = folder / "bus.conf";
    std::ofstream(config) << fmt::format(
        R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path={}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)",
        socket.string());
    auto daemon = platform::ChildProcess::start(
        {{"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--nopidfile", "--print-address=1"},
         {},
         false,
         true,
         true});
    if (!daemon)
      return std::unexpected(daemon.error());
    // The address is printed once the bus listens.
    auto address = daemon->read_stdout_line(10s);
    if (!address || !*address)
      return fail("dbus-daemon did not start");
    return PrivateBus(std::move(*daemon), "unix:path=" + socket.string());
  }

  const std::string& address() const { return address_; }
  std::string environment() const { return "DBUS_SYSTEM_BUS_ADDRESS=" + address_; }

private:
  PrivateBus(platform::ChildProcess daemon, std::string address)
      : daemon_(std::move(daemon)), address_(std::move(address)) {}
  platform::ChildProcess daemon_;
  std::string address_;
};

// An avahi-daemon serving one interface of a network namespace, on its own private bus. It runs as root without
// chroot in a mount namespace of its own, where /run is a fresh tmpfs (its pid file and socket stay private) and
// /etc/avahi/services is empty, so it publishes nothing of this machine's.
class NamespaceAvahi {
public:
  static Result<NamespaceAvahi> start(const NetworkNamespace& space, std::string_view interface,
                                      std::string_view host_name, const std::filesystem::path& folder) {
    using namespace std::chrono_literals;
    auto bus = PrivateBus::start(folder);
    if (!bus)
      return std::unexpected(bus.error());
    const auto config = folder / "avahi-daemon.conf";
    std::ofstream(config) << fmt::format("[server]\nhost-name={}\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces={}\n"
                                         "enable-dbus=yes\n[wide-area]\nenable-wide-area=no\n[publish]\n"
                                         "publish-hinfo=no\npublish-workstation=no\n",
                                         host_name, interface);
    const std::string script = "mount --make-rprivate / && mount -t tmpfs tmpfs /run && mkdir /run/avahi-daemon && "
                               "mount -t tmpfs tmpfs /etc/avahi/services && exec avahi-daemon --no-chroot "
                               "--no-drop-root --no-rlimits -f " +
                               config.string();
    auto daemon =
        platform::ChildProcess::start({{"ip", "netns", "exec", space.name(), "unshare", "--mount", "sh", "-c", script},
                                       {bus->environment()},
                                       false,
                                       false,
                                       true});
    if (!daemon)
      return std::unexpected(daemon.error());
    std::string seen;
    for (;;) {
      auto line = daemon->read_stderr_line(15s);
      if (!line)
        return fail("avahi-daemon did not start: {}{}", seen, line.error().message);
      if (!*line)
        return fail("avahi-daemon ended: {}", seen);
      seen += **line + "; ";
      if ((*line)->starts_with("Server startup complete."))
        break;
    }
    return NamespaceAvahi(std::move(*bus), std::move(*daemon));
  }

  const PrivateBus& bus() const { return bus_; }

private:
  NamespaceAvahi(PrivateBus bus, platform::ChildProcess daemon) : bus_(std::move(bus)), daemon_(std::move(daemon)) {}
  PrivateBus bus_;
  platform::ChildProcess daemon_;
};

// A service published through a daemon's bus, as long as the object lives; `stop` ends it the way a peer that
// leaves does (its daemon sends the goodbye).
class PublishedService {
public:
  static Result<PublishedService> start(const PrivateBus& bus, std::vector<std::string> arguments) {
    using namespace std::chrono_literals;
    arguments.insert(arguments.begin(), "avahi-publish-service");
    auto publisher = platform::ChildProcess::start({std::move(arguments), {bus.environment()}, false, false, true});
    if (!publisher)
      return std::unexpected(publisher.error());
    auto line = publisher->read_stderr_line(15s);
    if (!line || !*line || !(*line)->starts_with("Established under name"))
      return fail("avahi-publish-service did not publish");
    return PublishedService(std::move(*publisher));
  }

  void stop() {
    using namespace std::chrono_literals;
    publisher_.terminate();
    (void)publisher_.wait(10s);
  }

private:
  explicit PublishedService(platform::ChildProcess publisher) : publisher_(std::move(publisher)) {}
  platform::ChildProcess publisher_;
};

} // namespace tessaline::testing
