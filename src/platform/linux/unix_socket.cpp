/*
 * Opens Unix domain sockets and passes newline-terminated text over them. The listening side binds
 * a path, then turns each client's bytes into whole lines and keeps the unfinished tail in that
 * client's buffer between reads. The asking side connects, sends one line and waits under a
 * deadline for the first line back.
 */
#include "platform/linux/unix_socket.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/poll_timeout.hpp"
#include "platform/linux/system_error.hpp"
#include "platform/linux/window_socket.hpp"

namespace tessaline::platform::linux_os {

Result<UniqueFd> bind_unix_socket(const std::filesystem::path& path, int type, std::string_view what) {
  auto address = unix_address(path);
  if (!address)
    return std::unexpected(address.error());
  UniqueFd probe(::socket(AF_UNIX, type | SOCK_CLOEXEC, 0));
  if (probe.get() < 0)
    return system_failure(errno);
  // A connect that succeeds proves a live listener. When the owner has died the file is still
  // there but connect fails, and the path is taken over below.
  if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0)
    return fail("{} {} is already in use", what, path.string());
  probe.reset();
  // bind fails with EADDRINUSE while any file exists at the path, so the old one has to go first.
  // ENOENT only means there was none.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    return system_failure(errno);
  UniqueFd socket(::socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (socket.get() < 0)
    return system_failure(errno);
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
    return system_failure(errno);
  ::chmod(path.c_str(), 0600);
  if (type == SOCK_STREAM && ::listen(socket.get(), 8) != 0)
    return system_failure(errno);
  return socket;
}

ClientLines read_client_lines(LineClient& client, std::size_t limit) {
  ClientLines read;
  char chunk[512];
  const auto size = ::recv(client.socket.get(), chunk, sizeof chunk, 0);
  // Nothing to read yet, or a signal came first: no lines and no drop, so the client stays.
  if (size < 0 && (errno == EAGAIN || errno == EINTR))
    return read;
  // Zero is an orderly close by the peer, a negative size a real error.
  if (size <= 0) {
    read.drop = true;
    return read;
  }
  client.buffer.append(chunk, static_cast<std::size_t>(size));
  // With "du" in the buffer, a chunk "mp\r\nclo" yields the line "dump" and leaves "clo" for the
  // next call.
  for (auto end = client.buffer.find('\n'); end != std::string::npos; end = client.buffer.find('\n')) {
    std::string line = client.buffer.substr(0, end);
    client.buffer.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    read.lines.push_back(std::move(line));
  }
  // Measured after the complete lines are taken out, so only the unfinished tail counts. Lines
  // found in this read are returned even when drop is set.
  read.drop = client.buffer.size() > limit;
  return read;
}

void send_line(int fd, std::string line) {
  line.push_back('\n');
  std::string_view rest = line;
  while (!rest.empty()) {
    // send may take only part of the text, hence the loop. MSG_NOSIGNAL makes a closed peer an
    // EPIPE error instead of a SIGPIPE, which by default ends the process.
    const auto sent = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR)
      continue;
    if (sent <= 0)
      return;
    rest.remove_prefix(static_cast<std::size_t>(sent));
  }
}

Result<UniqueFd> connect_stream(const std::filesystem::path& path, std::string_view who) {
  auto address = unix_address(path);
  if (!address)
    return std::unexpected(address.error());
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.get() < 0)
    return system_failure(errno);
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
    return fail("no {} is running: {}", who, system_message(errno));
  return socket;
}

Result<std::string> ask_on(const UniqueFd& socket, std::string_view request, std::chrono::milliseconds limit,
                           std::string_view who) {
  send_line(socket.get(), std::string(request));
  // Fixed once before the loop, so an answer that trickles in cannot extend the wait.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string reply;
  for (;;) {
    // Text after the first line end is discarded.
    if (auto end = reply.find('\n'); end != std::string::npos)
      return reply.substr(0, end);
    pollfd entry{socket.get(), POLLIN, 0};
    const int ready =
        ::poll(&entry, 1, linux_poll::poll_timeout_ms(deadline - std::chrono::steady_clock::now(), 60'000));
    if (ready < 0 && errno == EINTR)
      continue;
    // Zero means the deadline passed; other poll errors get the same message.
    if (ready <= 0)
      return fail("the {} did not answer", who);
    char chunk[4096];
    const auto size = ::recv(socket.get(), chunk, sizeof chunk, 0);
    if (size <= 0)
      return fail("the {} closed the connection", who);
    reply.append(chunk, static_cast<std::size_t>(size));
  }
}

Result<std::string> ask_line(const std::filesystem::path& path, std::string_view request,
                             std::chrono::milliseconds limit, std::string_view who) {
  auto socket = connect_stream(path, who);
  if (!socket)
    return std::unexpected(socket.error());
  return ask_on(*socket, request, limit, who);
}

} // namespace tessaline::platform::linux_os
