#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <cstdint>
#include <memory>

#include "tools/ipad-sim/sim_config.hpp"
#include "tools/ipad-sim/sim_recorder.hpp"

namespace tessaline::ipad_sim {

// One conversation of the simulated iPad app on the cable, over a stream that the multiplexer service spliced
// to it: sends Hello (or misbehaves as `config.fault` says), answers every Ping with a Pong carrying the same
// bytes, runs the script once the receiver's answer Hello has arrived, takes part in the USB trust exchange,
// checks Revoke tokens, and closes on Disconnect. Returns when the stream ends or the script closes it; every
// frame in either direction and how the session ended go to `recorder`, tagged with `session`.
//
// Spawn it on a strand (or a one-thread io_context): its reader and its script share the stream. Closing the
// socket from that executor ends it, the stalled form included.
asio::awaitable<void> run_usb_session(std::shared_ptr<asio::ip::tcp::socket> socket, SimConfig config,
                                      std::shared_ptr<SimRecorder> recorder, std::uint32_t session);

} // namespace tessaline::ipad_sim
