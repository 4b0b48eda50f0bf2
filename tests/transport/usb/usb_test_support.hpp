#pragma once

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tessaline::usb::testing {

inline constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

template <typename T>
asio::awaitable<void> store_result(asio::awaitable<T> work, std::optional<T>& out, asio::io_context& io) {
  out.emplace(co_await std::move(work));
  io.stop();
}

// The result of work that runs beside the awaited one, to be awaited later.
template <typename T> struct Pending {
  explicit Pending(asio::io_context& io) : signal(io, asio::steady_timer::time_point::max()) {}
  asio::awaitable<T> wait() {
    if (!value)
      co_await signal.async_wait(use_tuple); // the timer never fires: it is cancelled on completion
    co_return *value;
  }
  std::optional<T> value;
  asio::steady_timer signal;
};

template <typename T> asio::awaitable<void> keep_result(asio::awaitable<T> work, Pending<T>& out) {
  out.value.emplace(co_await std::move(work));
  out.signal.cancel();
}

// Runs `work` on `io` until it finishes; other coroutines on `io` run beside it and stay suspended after.
// The guard only keeps a broken test from hanging; no test waits for it.
template <typename T>
T run_until_done(asio::io_context& io, asio::awaitable<T> work,
                 std::chrono::milliseconds guard = std::chrono::milliseconds(20'000)) {
  std::optional<T> result;
  asio::co_spawn(io, store_result(std::move(work), result, io), asio::detached);
  io.restart();
  io.run_for(guard);
  if (!result)
    throw std::runtime_error("coroutine did not finish");
  return std::move(*result);
}

// A connected pair of loopback TCP sockets.
struct SocketPair {
  asio::ip::tcp::socket near;
  asio::ip::tcp::socket far;
};
SocketPair make_socket_pair(asio::io_context& io);

asio::ip::tcp::acceptor make_listener(asio::io_context& io, int backlog = asio::socket_base::max_listen_connections);

std::vector<std::uint8_t> bytes_of(std::string_view text);
std::string text_of(const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view contents);

// A fresh folder under the system's temporary folder, removed with everything in it on destruction.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

private:
  std::filesystem::path path_;
};

// Runs a program to its end and gives its stdout; throws when it cannot be run or exits non-zero.
std::string run_program(std::vector<std::string> argv);

// The property list as Python's plistlib reads it, dumped as JSON (keys in document order).
std::string plistlib_json(std::string_view plist_bytes);

std::filesystem::path fixture(std::string_view name);

} // namespace tessaline::usb::testing
