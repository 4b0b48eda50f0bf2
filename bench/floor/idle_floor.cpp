// The floor of an attached, silent receiver as a program: it wakes exactly when the receiver's own timers ask it to
// and does nothing else. One thread waits in one epoll on interval timers of 30 ms, 500 ms and 5 s (the
// coordinator's) and of 200 ms, each of which lists the cabled devices the way the receiver's cable watch does: a
// new non-blocking TCP connection to the multiplexer service, the receiver's ListDevices request, the whole reply
// read in the same epoll, and the connection closed. A second thread wakes once a second, as the tray's does.
// bench/stream runs it beside the receiver while both are idle, so the receiver's idle cost is measured against
// the cost of the wake-ups alone.
//
// The first listing must decode and name at least one cabled iPad; it then prints "ready ..." on stdout and runs
// until stdin closes or SIGTERM arrives. A listing that fails, or that no longer names an iPad, ends it with a
// message and status 1: a floor that quietly stopped listing would be no floor.
//
//   idle-floor --usbmux HOST:PORT
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/linux/unique_fd.hpp"
#include "transport/usb/service_address.hpp"
#include "transport/usb/usb_listing_memo.hpp"
#include "transport/usb/usbmux_messages.hpp"
#include "transport/usb/usbmux_packet.hpp"

namespace {

using namespace tessaline;
using Millis = std::chrono::milliseconds;

constexpr Millis frame_interval{30};
constexpr Millis slow_interval{500};
constexpr Millis rare_interval{5000};
constexpr Millis listing_interval{200};
constexpr Millis tray_interval{1000};
// As long as the receiver lets a listing's reply take; a listing still open after this many of its ticks fails.
constexpr int listing_ticks_allowed = 10;

std::string errno_text(int error) { return std::strerror(error); }

using Fd = tessaline::platform::linux_os::UniqueFd;

// A timer that first fires one interval from now and then every interval.
Fd interval_timer(Millis every) {
  Fd timer(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
  if (!timer.valid())
    return timer;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(every);
  const timespec period{static_cast<time_t>(seconds.count()),
                        static_cast<long>(std::chrono::nanoseconds(every - seconds).count())};
  const itimerspec schedule{period, period};
  if (::timerfd_settime(timer.get(), 0, &schedule, nullptr) != 0)
    timer.reset();
  return timer;
}

// Takes the expiry count so the timer stops reporting until it fires again.
void take_expiries(int timer) {
  std::uint64_t expiries = 0;
  (void)!::read(timer, &expiries, sizeof expiries);
}

bool watch(int epoll, int fd, std::uint32_t events, std::uint64_t tag) {
  epoll_event event{};
  event.events = events;
  event.data.u64 = tag;
  return ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event) == 0;
}

// The tray's thread: one wake-up a second until `stop` is written.
void run_tray_timer(int stop) {
  Fd epoll(::epoll_create1(EPOLL_CLOEXEC));
  Fd timer = interval_timer(tray_interval);
  if (!epoll.valid() || !timer.valid() || !watch(epoll.get(), timer.get(), EPOLLIN, 0) ||
      !watch(epoll.get(), stop, EPOLLIN, 1)) {
    std::fprintf(stderr, "idle-floor: cannot start the tray's timer: %s\n", errno_text(errno).c_str());
    std::_Exit(1);
  }
  for (;;) {
    epoll_event event{};
    const int ready = ::epoll_wait(epoll.get(), &event, 1, -1);
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready < 0 || event.data.u64 == 1)
      return;
    take_expiries(timer.get());
  }
}

// One device listing at a time, moved on by the events of its socket, which is watched edge-triggered from its
// creation to its close (as Asio's reactor watches a socket).
class Listing {
public:
  enum class Step { Waiting, Done, Failed };

  Listing(int epoll, std::uint64_t tag, const asio::ip::tcp::endpoint& service, std::vector<std::uint8_t> request)
      : epoll_(epoll), tag_(tag), service_(service), request_(std::move(request)) {}

  bool in_flight() const { return socket_.valid(); }
  const std::string& failure() const { return failure_; }
  // The cabled iPads of the last listing.
  const std::vector<usb::UsbDeviceEntry>& devices() const { return devices_; }

  Step start() {
    socket_ = Fd(::socket(service_.protocol().family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket_.valid())
      return fail("cannot open a socket: " + errno_text(errno));
    if (!watch(epoll_, socket_.get(), EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET, tag_))
      return fail("cannot watch the socket: " + errno_text(errno));
    sent_ = 0;
    held_ = 0;
    whole_.reset();
    if (::connect(socket_.get(), service_.data(), static_cast<socklen_t>(service_.size())) == 0) {
      phase_ = Phase::Sending;
      return advance();
    }
    if (errno != EINPROGRESS)
      return fail("cannot connect: " + errno_text(errno));
    phase_ = Phase::Connecting;
    return Step::Waiting;
  }

  // The socket reported; goes as far as it can without waiting.
  Step advance() {
    if (phase_ == Phase::Connecting) {
      int error = 0;
      socklen_t size = sizeof error;
      if (::getsockopt(socket_.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        error = errno;
      if (error == EINPROGRESS || error == EALREADY)
        return Step::Waiting;
      if (error != 0)
        return fail("cannot connect: " + errno_text(error));
      phase_ = Phase::Sending;
    }
    if (phase_ == Phase::Sending) {
      while (sent_ < request_.size()) {
        const auto sent = ::send(socket_.get(), request_.data() + sent_, request_.size() - sent_, MSG_NOSIGNAL);
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
          return Step::Waiting;
        if (sent < 0)
          return fail("cannot send the request: " + errno_text(errno));
        sent_ += static_cast<std::size_t>(sent);
      }
      phase_ = Phase::Reading;
    }
    return read_reply();
  }

private:
  enum class Phase { Connecting, Sending, Reading };

  // Room for a listing of a few iPads, as the receiver reads it; a longer reply grows to its announced size.
  static constexpr std::size_t first_read = 4096;

  Step read_reply() {
    if (reply_.size() < first_read)
      reply_.resize(first_read);
    while (!whole_ || held_ < *whole_) {
      const auto got = ::recv(socket_.get(), reply_.data() + held_, reply_.size() - held_, 0);
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return Step::Waiting;
      if (got < 0)
        return fail("cannot read the reply: " + errno_text(errno));
      if (got == 0)
        return fail("the service closed the connection before the whole reply");
      held_ += static_cast<std::size_t>(got);
      if (!whole_ && held_ >= usb::usbmux_header_size) {
        const auto header = usb::decode_usbmux_header(
            std::span<const std::uint8_t, usb::usbmux_header_size>(reply_.data(), usb::usbmux_header_size));
        const auto body_length = usb::check_usbmux_header(header);
        if (!body_length)
          return fail(body_length.error().display());
        whole_ = usb::usbmux_header_size + *body_length;
        if (reply_.size() < *whole_)
          reply_.resize(*whole_);
      }
    }
    socket_.reset();
    return take_reply(
        std::span<const std::uint8_t>(reply_).subspan(usb::usbmux_header_size, *whole_ - usb::usbmux_header_size));
  }

  // The receiver's memo: the same bytes as the last good reply mean the same devices, without a parse.
  Step take_reply(std::span<const std::uint8_t> body) {
    if (const auto* known = memo_.find(body)) {
      devices_ = *known;
    } else {
      auto packet = usb::parse_usbmux_packet(usb::UsbMuxRawPacket{usb::usbmux_request_tag, {body.begin(), body.end()}});
      if (!packet)
        return fail(packet.error().display());
      auto listed = usb::decode_list_devices_response(packet->body);
      if (!listed)
        return fail("invalid device list: " + listed.error().message);
      devices_ = usb::usb_device_entries(*listed);
      memo_.remember(body, devices_);
    }
    if (devices_.empty())
      return fail("the service lists no iPad attached by cable");
    return Step::Done;
  }

  Step fail(std::string message) {
    failure_ = std::move(message);
    socket_.reset();
    return Step::Failed;
  }

  int epoll_;
  std::uint64_t tag_;
  asio::ip::tcp::endpoint service_;
  std::vector<std::uint8_t> request_;
  Fd socket_;
  Phase phase_ = Phase::Connecting;
  std::size_t sent_ = 0;
  std::vector<std::uint8_t> reply_;
  std::size_t held_ = 0;
  std::optional<std::size_t> whole_;
  usb::DeviceListingMemo memo_;
  std::vector<usb::UsbDeviceEntry> devices_;
  std::string failure_;
};

enum Tag : std::uint64_t { StdinTag, SignalTag, FrameTag, SlowTag, RareTag, ListingTimerTag, ListingSocketTag };

int run(const asio::ip::tcp::endpoint& service, std::string_view service_text) {
  const auto body = usb::encode_list_devices_request();
  if (!body) {
    std::fprintf(stderr, "idle-floor: %s\n", body.error().message.c_str());
    return 1;
  }
  // SIGTERM is taken in the loop, so no thread may take it on its own.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  Fd epoll(::epoll_create1(EPOLL_CLOEXEC));
  Fd signals(::signalfd(-1, &stop_signals, SFD_NONBLOCK | SFD_CLOEXEC));
  Fd frame = interval_timer(frame_interval);
  Fd slow = interval_timer(slow_interval);
  Fd rare = interval_timer(rare_interval);
  Fd listing_timer = interval_timer(listing_interval);
  Fd tray_stop(::eventfd(0, EFD_CLOEXEC));
  if (!epoll.valid() || !signals.valid() || !frame.valid() || !slow.valid() || !rare.valid() ||
      !listing_timer.valid() || !tray_stop.valid() || !watch(epoll.get(), signals.get(), EPOLLIN, SignalTag) ||
      !watch(epoll.get(), frame.get(), EPOLLIN, FrameTag) || !watch(epoll.get(), slow.get(), EPOLLIN, SlowTag) ||
      !watch(epoll.get(), rare.get(), EPOLLIN, RareTag) ||
      !watch(epoll.get(), listing_timer.get(), EPOLLIN, ListingTimerTag)) {
    std::fprintf(stderr, "idle-floor: cannot set up the loop: %s\n", errno_text(errno).c_str());
    return 1;
  }
  // A pipe or terminal is watched for its end; stdin that epoll cannot watch (a file, /dev/null) leaves SIGTERM.
  if (!watch(epoll.get(), STDIN_FILENO, EPOLLIN, StdinTag) && errno != EPERM) {
    std::fprintf(stderr, "idle-floor: cannot watch stdin: %s\n", errno_text(errno).c_str());
    return 1;
  }

  Listing listing(epoll.get(), ListingSocketTag, service,
                  usb::encode_usbmux_packet(usb::usbmux_request_tag, std::string_view(*body)));
  auto failed = [&] {
    std::fprintf(stderr, "idle-floor: device listing through %.*s failed: %s\n", static_cast<int>(service_text.size()),
                 service_text.data(), listing.failure().c_str());
    return 1;
  };
  bool ready = false;
  auto finished = [&](Listing::Step step) {
    if (step == Listing::Step::Failed)
      return false;
    if (step == Listing::Step::Done && !ready) {
      ready = true;
      std::printf("ready, %zu iPad(s) listed through %.*s, first device %u\n", listing.devices().size(),
                  static_cast<int>(service_text.size()), service_text.data(), listing.devices().front().device_id);
      std::fflush(stdout);
    }
    return true;
  };
  if (!finished(listing.start()))
    return failed();

  std::thread tray(run_tray_timer, tray_stop.get());
  auto stop_tray = [&] {
    const std::uint64_t one = 1;
    (void)!::write(tray_stop.get(), &one, sizeof one);
    tray.join();
  };
  int ticks_in_flight = 0;
  std::array<epoll_event, 8> events{};
  for (;;) {
    const int ready_count = ::epoll_wait(epoll.get(), events.data(), static_cast<int>(events.size()), -1);
    if (ready_count < 0 && errno == EINTR)
      continue;
    if (ready_count < 0) {
      std::fprintf(stderr, "idle-floor: wait failed: %s\n", errno_text(errno).c_str());
      stop_tray();
      return 1;
    }
    for (int index = 0; index < ready_count; ++index) {
      switch (events[static_cast<std::size_t>(index)].data.u64) {
      case StdinTag: {
        std::array<char, 256> input{};
        if (::read(STDIN_FILENO, input.data(), input.size()) <= 0) {
          stop_tray();
          return 0;
        }
        break;
      }
      case SignalTag:
        stop_tray();
        return 0;
      case FrameTag:
        take_expiries(frame.get());
        break;
      case SlowTag:
        take_expiries(slow.get());
        break;
      case RareTag:
        take_expiries(rare.get());
        break;
      case ListingTimerTag:
        take_expiries(listing_timer.get());
        if (listing.in_flight()) {
          // The receiver's watch lists again only after the last listing ended.
          if (++ticks_in_flight < listing_ticks_allowed)
            break;
          stop_tray();
          std::fprintf(stderr, "idle-floor: a device listing through %.*s took longer than %lld ms\n",
                       static_cast<int>(service_text.size()), service_text.data(),
                       static_cast<long long>((listing_interval * listing_ticks_allowed).count()));
          return 1;
        }
        ticks_in_flight = 0;
        if (!finished(listing.start())) {
          stop_tray();
          return failed();
        }
        break;
      case ListingSocketTag:
        if (listing.in_flight() && !finished(listing.advance())) {
          stop_tray();
          return failed();
        }
        break;
      default:
        break;
      }
    }
  }
}

} // namespace

int main(int argc, char** argv) {
  std::string service_text;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string_view(argv[i]) == "--usbmux")
      service_text = argv[i + 1];
  }
  if (service_text.empty()) {
    std::fprintf(stderr, "usage: idle-floor --usbmux HOST:PORT\n");
    return 2;
  }
  const auto service = usb::parse_service_address(service_text);
  if (!service) {
    std::fprintf(stderr, "idle-floor: %s\n", service.error().message().c_str());
    return 2;
  }
  return run(*service, service_text);
}
