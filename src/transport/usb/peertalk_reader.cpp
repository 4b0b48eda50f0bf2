#include "transport/usb/peertalk_reader.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <cstring>

namespace tessaline::usb {
namespace {

constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

// Enough for a burst of input frames in one read; a larger frame grows the buffer to fit it.
constexpr std::size_t read_chunk = 16 * 1024;

} // namespace

UsbResult<std::size_t> PeertalkReader::take_buffered(PeertalkFrame& frame) {
  const std::size_t held = end_ - start_;
  if (held < peertalk_header_size)
    return peertalk_header_size;
  const PeertalkHeader header = decode_peertalk_header(
      std::span<const std::uint8_t, peertalk_header_size>(buffer_.data() + start_, peertalk_header_size));
  if (auto checked = check_peertalk_header(header); !checked)
    return std::unexpected(checked.error());
  const std::size_t whole = peertalk_header_size + header.payload_size;
  if (held < whole)
    return whole;
  frame.type = static_cast<std::uint8_t>(header.type);
  // Within the capacity already held this allocates nothing.
  frame.payload.resize(header.payload_size);
  if (header.payload_size > 0)
    std::memcpy(frame.payload.data(), buffer_.data() + start_ + peertalk_header_size, header.payload_size);
  start_ += whole;
  if (start_ == end_)
    start_ = end_ = 0;
  return 0;
}

void PeertalkReader::make_room(std::size_t needed) {
  if (start_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  const std::size_t wanted = std::max(needed, read_chunk);
  if (buffer_.size() < wanted)
    buffer_.resize(wanted);
}

asio::awaitable<UsbResult<bool>> PeertalkReader::read(asio::ip::tcp::socket& stream, PeertalkFrame& frame) {
  std::error_code error;
  // A read while the socket may hold more says so at once when it holds nothing, rather than blocking the thread.
  if (!stream.non_blocking()) {
    stream.non_blocking(true, error);
    if (error)
      co_return std::unexpected(io_error(error));
  }
  for (;;) {
    auto needed = take_buffered(frame);
    if (!needed)
      co_return std::unexpected(needed.error());
    if (*needed == 0)
      co_return true;

    if (buffer_.size() - start_ < *needed || buffer_.size() == end_)
      make_room(*needed);

    const auto space = asio::buffer(buffer_.data() + end_, buffer_.size() - end_);
    std::size_t got = 0;
    if (!drained_) {
      got = stream.read_some(space, error);
    }
    if (drained_ || error == asio::error::would_block || error == asio::error::try_again) {
      // The socket held nothing a moment ago: wait for it with the read itself, which also takes what came since.
      auto [read_error, read] = co_await stream.async_read_some(space, use_tuple);
      error = read_error;
      got = read;
    }
    drained_ = !error && got < asio::buffer_size(space);
    if (error == asio::error::eof && end_ == start_)
      co_return false; // the clean end between frames
    if (error)
      co_return std::unexpected(io_error(error)); // the end inside a frame reads as "early eof"
    end_ += got;
  }
}

} // namespace tessaline::usb
