#include "transport/core/transport.hpp"

namespace tessaline::transport {

namespace {
constexpr const char* selection_unsupported = "device selection is unsupported by this transport";
}

asio::awaitable<TransportResult<void>> Transport::refresh() const { co_return TransportResult<void>{}; }

asio::awaitable<TransportResult<void>> Transport::resume() const { co_return co_await refresh(); }

asio::awaitable<void> Transport::settle() const { co_return; }

TransportResult<void> Transport::notify_forgotten(PeerId) const {
  return transport_error("no active authenticated wireless link");
}

TransportResult<void> Transport::select_device(std::string device_id) const {
  device_id.clear(); // taken by value: released here, the caller keeps nothing
  return transport_error(selection_unsupported);
}

TransportResult<void> Transport::clear_device_selection() const { return transport_error(selection_unsupported); }

} // namespace tessaline::transport
