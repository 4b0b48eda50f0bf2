#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "transport/usb/peertalk_frame.hpp"
#include "transport/usb/usb_error.hpp"

namespace tessaline::usb {

// Reads a stream of frames through one kept buffer. Each read takes whatever the socket holds, so a frame costs
// one system call however it is split into header and payload, frames that arrive together share one, and a
// read that emptied the socket is followed by a wait for more. The reader owns what it has taken from the stream: once
// frames are read with it, read nothing from that stream any other way.
class PeertalkReader {
public:
  // True: a frame is in `frame` (its payload buffer is reused, so a stream of frames allocates nothing); false:
  // the peer closed the stream cleanly between frames. A header is checked as soon as it is complete, before its
  // payload arrives. After a failure the position in the stream is lost: read no further frame with this reader.
  asio::awaitable<UsbResult<bool>> read(asio::ip::tcp::socket& stream, PeertalkFrame& frame);

  // Bytes taken from the stream and not yet handed out as a frame.
  std::size_t buffered() const { return end_ - start_; }

private:
  // 0 when a whole frame was buffered and is now in `frame`; else how many bytes the next frame needs from the
  // first one held (its header's size while the header is not whole); on a bad header, the error.
  UsbResult<std::size_t> take_buffered(PeertalkFrame& frame);
  // Moves what is held to the front and grows the buffer so `needed` bytes fit with room to read more.
  void make_room(std::size_t needed);

  std::vector<std::uint8_t> buffer_;
  std::size_t start_ = 0; // first byte not yet handed out
  std::size_t end_ = 0;   // one past the last byte read
  bool drained_ = false;  // the last read took all the socket held
};

} // namespace tessaline::usb
