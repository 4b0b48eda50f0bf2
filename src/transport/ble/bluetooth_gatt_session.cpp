/*
 * Runs a session with an iPad from saved trust to teardown: it reads the trust record, opens the
 * link, authenticates, then streams events until the session ends. Incoming data crosses two
 * channels, whose sending ends go to the link and whose receiving ends serve first authentication
 * and then the stream. Errors come back as values, and each step is checked before the next
 * begins.
 */
#include "transport/ble/bluetooth_gatt_session.hpp"

#include "support/coroutine_frames.hpp"

#include <utility>

#include "transport/ble/gatt_link.hpp"
#include "transport/ble/secure_session.hpp"

namespace tessaline::ble {

namespace {

using transport::TransportError;

class BluetoothGattSession final : public GattSession {
public:
  BluetoothGattSession(std::shared_ptr<SessionAuthenticator> authenticator, std::shared_ptr<protocol::TrustStore> trust)
      : authenticator_(std::move(authenticator)), trust_(std::move(trust)) {}

  asio::awaitable<TransportResult<void>> run(GattSessionRequest request, WorkerContext& context) override {
    // Held while the session runs, so the transport can tell a live session from an idle worker.
    std::optional<channels::AsyncLockGuard> gate;
    // The gate is the first local of this frame, so it is released last, after the link object is
    // gone.
    if (context.session_gate)
      gate = context.session_gate->try_lock();

    std::optional<protocol::StoredPeer> saved;
    // Without a peer id, saved stays empty. A trust store that fails to answer ends the session
    // here, before the radio is used.
    if (request.peer_id) {
      auto stored = trust_->peer(*request.peer_id);
      if (!stored)
        co_return std::unexpected(TransportError{TransportError::Trust{stored.error().message}});
      saved = std::move(*stored);
    }

    auto [control_sender, control] = channels::unbounded<ControlInput>();
    // Event input is capped at event_input_capacity, while control input has no cap.
    auto [input_sender, input] = channels::bounded<std::vector<std::uint8_t>>(event_input_capacity);
    GattLinkSenders senders{std::move(control_sender), std::move(input_sender)};
    const GattLinkTarget target{request.address, request.address_type};
    auto link = co_await open_gatt_link(*context.radio, target, context.retire, *context.time, std::move(senders));
    if (!link)
      co_return std::unexpected(link.error());

    SessionReceivers receivers{input, control};
    auto ended = co_await authenticated_stream(*link, receivers, request, context, std::move(saved));
    // Reached after a failed stream as well as a good one, because the outcome is kept in ended
    // first.
    co_await unsubscribe_notifications(*link, context.retire, *context.time);
    co_return ended;
  }

private:
  // Borrows the link and request from the frame of run, which awaits this call at once and so
  // outlives it.
  asio::awaitable<TransportResult<void>> authenticated_stream(GattLink& link, SessionReceivers receivers,
                                                              const GattSessionRequest& request, WorkerContext& context,
                                                              std::optional<protocol::StoredPeer> saved) {
    // The authenticator falls back to a new pairing itself when the user asked for this iPad and it refused the
    // saved trust.
    SessionAuthenticationInput input{link, receivers, request, context, trust_, std::move(saved)};
    auto authenticated = co_await authenticator_->authenticate(std::move(input));
    if (!authenticated)
      co_return std::unexpected(authenticated.error());
    SecureSessionInput stream{*authenticated, link, receivers, request, context, trust_};
    // Awaited here because the stream uses the authentication result held in this frame.
    co_return co_await run_secure_session(stream);
  }

  std::shared_ptr<SessionAuthenticator> authenticator_;
  std::shared_ptr<protocol::TrustStore> trust_;
};

} // namespace

std::shared_ptr<GattSession> make_bluetooth_gatt_session(std::shared_ptr<SessionAuthenticator> authenticator,
                                                         std::shared_ptr<protocol::TrustStore> trust) {
  return std::make_shared<BluetoothGattSession>(std::move(authenticator), std::move(trust));
}

} // namespace tessaline::ble
