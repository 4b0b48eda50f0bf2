/*
 * Carries a pairing attempt from the user's decision to the ServerFinish over a datagram socket,
 * with its progress kept in one PendingPairing. confirm_pairing only sets the flag and makes a
 * resend due; await_pairing_finish repeats the handshake messages until the finish, a cancel, an
 * error or the deadline ends it. The transcript hash serves as the attempt's id, so a decision
 * made for another attempt changes nothing.
 */
#include "wireless/pending_pairing.hpp"

#include "support/coroutine_frames.hpp"

#include "support/crypto/constant_time.hpp"

namespace tessaline::wireless {

std::optional<PairingPrompt> pairing_prompt(const PendingPairing& pending) {
  if (pending.confirmed)
    return std::nullopt;
  return PairingPrompt{pending.keys.pairing_code, pending.pairing_deadline, pending.keys.transcript_hash};
}

namespace {

bool names_this_attempt(const PendingPairing& pending, const AttemptId& attempt_id) {
  return crypto::constant_time_equal(ByteView(attempt_id), ByteView(pending.keys.transcript_hash));
}

} // namespace

bool confirm_pairing(PendingPairing& pending, const AttemptId& attempt_id, const Clock& clock) {
  const Instant now = clock.steady_now();
  // The deadline itself is already too late, and a second confirmation returns false as well.
  if (!names_this_attempt(pending, attempt_id) || now >= pending.pairing_deadline || pending.confirmed)
    return false;
  pending.confirmed = true;
  // Due at once, so the next pass of await_pairing_finish sends the client finish without a
  // further interval.
  pending.next_resend = now;
  return true;
}

asio::awaitable<WirelessResult<bool>> cancel_pairing(PendingPairing& pending, const AttemptId& attempt_id,
                                                     const Clock& clock) {
  if (!names_this_attempt(pending, attempt_id))
    co_return false;
  // `pending` is left as it was; false means another attempt was named, an error that the message
  // was not sent.
  if (auto sent = co_await send_with_timeout(pending.socket, pending.keys.cancel, clock); !sent)
    co_return std::unexpected(sent.error());
  co_return true;
}

asio::awaitable<WirelessResult<void>> send_handshake_messages(PendingPairing& pending, const Clock& clock) {
  if (auto sent = co_await send_with_timeout(pending.socket, pending.nonce_reveal, clock); !sent)
    co_return sent;
  if (pending.confirmed)
    if (auto sent = co_await send_with_timeout(pending.socket, pending.keys.client_finish, clock); !sent)
      co_return sent;
  pending.next_resend = clock.steady_now() + handshake_resend_interval;
  co_return WirelessResult<void>{};
}

asio::awaitable<WirelessResult<void>> await_pairing_finish(PendingPairing& pending, const Clock& clock) {
  std::array<std::uint8_t, wireless_receive_buffer_size> buffer{};
  while (!pending.finished) {
    // Tested before the resend, so at the deadline the peer gets the cancel and no further
    // handshake message. If that send fails, its error is returned in place of Timeout.
    if (clock.steady_now() >= pending.pairing_deadline) {
      if (auto sent = co_await send_with_timeout(pending.socket, pending.keys.cancel, clock); !sent)
        co_return sent;
      co_return wireless_fail(WirelessErrorKind::Timeout);
    }
    if (clock.steady_now() >= pending.next_resend)
      if (auto sent = co_await send_handshake_messages(pending, clock); !sent)
        co_return sent;
    auto received =
        co_await recv_until(pending.socket, buffer, std::min(pending.pairing_deadline, pending.next_resend), clock);
    if (!received)
      co_return std::unexpected(received.error());
    // Nothing arrived in time, so the loop goes round to see which limit passed. With 3 s left to
    // the deadline and 1 s to the resend, the wait was 1 s and a resend follows.
    if (!*received)
      continue;
    const ByteView datagram(buffer.data(), **received);
    if (is_cancel_message(pending.keys, datagram))
      co_return wireless_fail(WirelessErrorKind::Cancelled);
    // A ServerFinish before this end confirmed proves nothing the user has agreed to; it is ignored.
    if (pending.confirmed && is_finish_message(pending.keys, datagram, FinishSide::Server))
      pending.finished = true;
  }
  co_return WirelessResult<void>{};
}

} // namespace tessaline::wireless
