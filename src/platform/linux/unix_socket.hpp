#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/unique_fd.hpp"
#include "support/result.hpp"

namespace tessaline::platform::linux_os {

// Binds a socket of `type` at `path`, non-blocking, readable by the user only. A file left there by a process
// that died is taken over; a live socket means another one of that name runs, which is refused.
Result<UniqueFd> bind_unix_socket(const std::filesystem::path& path, int type, std::string_view what);

// A connected client of a line server, with what it sent after its last complete line.
struct LineClient {
  UniqueFd socket;
  std::string buffer;
};

struct ClientLines {
  std::vector<std::string> lines; // complete request lines, without their line ends (LF or CR LF)
  bool drop = false;              // the client hung up, or sent more than the limit without a line end
};

// Reads what a readable client sent.
ClientLines read_client_lines(LineClient& client, std::size_t limit);

// Writes `line` and a line end; a peer that does not read only loses the line.
void send_line(int fd, std::string line);

// A stream connection to the socket at `path`; "no {who} is running" when nobody listens there.
Result<UniqueFd> connect_stream(const std::filesystem::path& path, std::string_view who);
// Sends `request` as one line on `socket` and gives the first line of the answer.
Result<std::string> ask_on(const UniqueFd& socket, std::string_view request, std::chrono::milliseconds limit,
                           std::string_view who);

// Connects to the stream socket at `path`, sends `request` as one line and gives the first line of the answer.
// `who` names the peer in errors ("no {who} is running").
Result<std::string> ask_line(const std::filesystem::path& path, std::string_view request,
                             std::chrono::milliseconds limit, std::string_view who);

} // namespace tessaline::platform::linux_os
