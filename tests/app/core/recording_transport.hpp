#pragma once

#include <vector>

#include "transport/core/transport.hpp"

namespace tessaline::core::testing {

// A transport that records the overlays and selection clears the coordinator's steps hand it, and answers them
// with set results. The session operations are never used by those steps.
class RecordingTransport final : public transport::Transport {
public:
  asio::awaitable<transport::TransportResult<void>> start() const override {
    co_return transport::TransportResult<void>{};
  }
  asio::awaitable<void> stop() const override { co_return; }
  transport::LiveSession live_session() const override { return {}; }
  void set_event_sink(transport::SharedEventSink) const override {}
  transport::TransportResult<void> confirm_pairing(std::string) const override { return {}; }
  transport::TransportResult<void> cancel_pairing(std::string) const override { return {}; }
  transport::TransportResult<void> publish_active_area(protocol::ActiveArea area) const override {
    published.push_back(std::move(area));
    return publish_answer;
  }
  transport::TransportResult<void> clear_device_selection() const override {
    ++clears;
    return clear_answer;
  }

  transport::TransportResult<void> publish_answer;
  transport::TransportResult<void> clear_answer;
  mutable std::vector<protocol::ActiveArea> published;
  mutable int clears = 0;
};

} // namespace tessaline::core::testing
