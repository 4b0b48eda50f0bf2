#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <system_error>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/ip/udp.hpp>

#include "support/channels/notify.hpp"
#include "support/channels/queue.hpp"
#include "support/clock.hpp"
#include "support/timer.hpp"
#include "wireless/discovery/socket_address.hpp"

// Event sources of the discovery tasks in the shape the select helpers take (poll, async_wait_ready): a socket
// that may be absent, a channel that may have closed, a ticker on the time facility, and the end of a channel's
// receiver. An absent or finished source stays idle: waiting on it never completes until it is cancelled.
namespace tessaline::wireless {

// Never ready; its waits park until the select cancels them.
class IdleSource {
public:
  std::optional<bool> poll() { return std::nullopt; }
  template <typename Token> auto async_wait_ready(Token&& token, asio::any_io_executor fallback = {}) {
    return never_.async_wait_ready(std::forward<Token>(token), std::move(fallback));
  }

private:
  channels::Notify never_;
};

// Ready once nobody receives what the sender (of a queue or a watch) sends.
template <typename Producer> class ReceiverGone {
public:
  explicit ReceiverGone(const Producer& sender) : sender_(sender) {}
  std::optional<bool> poll() { return sender_.poll_closed(); }
  template <typename Token> auto async_wait_ready(Token&& token, asio::any_io_executor fallback = {}) {
    return sender_.async_wait_closed(std::forward<Token>(token), std::move(fallback));
  }

private:
  const Producer& sender_;
};

// The values of a channel; once it has closed it stays idle instead of reporting the end again and again.
template <typename T> class OpenChannel {
public:
  explicit OpenChannel(channels::Receiver<T>& receiver) : receiver_(receiver) {}
  bool closed() const { return closed_; }
  std::optional<T> poll() {
    if (closed_)
      return std::nullopt;
    auto outcome = receiver_.poll();
    if (!outcome)
      return std::nullopt;
    if (!*outcome) {
      closed_ = true;
      return std::nullopt;
    }
    return std::move(**outcome);
  }
  template <typename Token> auto async_wait_ready(Token&& token, asio::any_io_executor fallback = {}) {
    return asio::async_initiate<Token, void(std::error_code)>(
        [this](auto handler, asio::any_io_executor fallback) {
          if (closed_)
            idle_.async_wait_ready(std::move(handler), std::move(fallback));
          else
            receiver_.async_wait_ready(std::move(handler), std::move(fallback));
        },
        token, std::move(fallback));
  }

private:
  channels::Receiver<T>& receiver_;
  bool closed_ = false;
  IdleSource idle_;
};

// One received datagram, or the error the receive ended with.
struct Datagram {
  std::error_code error;
  std::size_t size = 0;
  discovery::SocketAddress source;
};

// Datagrams of a socket that may be absent (idle then). The socket is non-blocking, so a poll never waits.
class DatagramSource {
public:
  DatagramSource(std::optional<asio::ip::udp::socket>& socket, std::span<std::uint8_t> buffer)
      : socket_(socket), buffer_(buffer) {}

  std::optional<Datagram> poll();
  template <typename Token> auto async_wait_ready(Token&& token, asio::any_io_executor fallback = {}) {
    return asio::async_initiate<Token, void(std::error_code)>(
        [this](auto handler, asio::any_io_executor fallback) {
          if (socket_ && socket_->is_open())
            socket_->async_wait(asio::socket_base::wait_read, std::move(handler));
          else
            idle_.async_wait_ready(std::move(handler), std::move(fallback));
        },
        token, std::move(fallback));
  }

private:
  std::optional<asio::ip::udp::socket>& socket_;
  std::span<std::uint8_t> buffer_;
  IdleSource idle_;
};

// Ticks every `period` from `start`, the first at `start` itself. A tick that is missed is skipped: after a late
// tick the next comes at the first instant of the schedule after now. The poll gives the tick's scheduled instant.
class Ticker {
public:
  using TimePoint = std::chrono::steady_clock::time_point;

  Ticker(const asio::any_io_executor& executor, const Clock& clock, TimePoint start,
         std::chrono::steady_clock::duration period)
      : clock_(clock), timer_(executor, clock), next_(start), period_(period) {}

  // The next tick comes at once.
  void reset_now() { next_ = clock_.steady_now(); }
  TimePoint next() const { return next_; }

  std::optional<TimePoint> poll();
  template <typename Token> auto async_wait_ready(Token&& token, asio::any_io_executor = {}) {
    timer_.expires_at(next_);
    return timer_.async_wait(std::forward<Token>(token));
  }

private:
  const Clock& clock_;
  Timer timer_;
  TimePoint next_;
  std::chrono::steady_clock::duration period_;
};

} // namespace tessaline::wireless
