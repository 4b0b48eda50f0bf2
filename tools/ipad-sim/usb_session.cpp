/*
 * Plays one simulated iPad on a connected stream, using two coroutines that run side by side once
 * Hello is out. The reader records and counts incoming frames, answers Pings and stores trust
 * replies; the script side sends its steps and sleeps until those counts change. They share the
 * frame counters, the wake-up timer, the trust context and the outgoing queue without any lock, so
 * both must run on one strand. Whichever side finishes first supplies the reason for the end,
 * after which the socket is closed and that reason recorded.
 */
#include "tools/ipad-sim/usb_session.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <array>
#include <chrono>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/base64.hpp"
#include "support/crypto/random_source.hpp"
#include "support/crypto/sha256.hpp"
#include "support/hex.hpp"
#include "support/time_limit.hpp"
#include "tools/ipad-sim/frame_description.hpp"
#include "tools/ipad-sim/usb_trust_offer.hpp"
#include "transport/usb/peertalk_frame.hpp"

namespace tessaline::ipad_sim {
namespace {

using asio::ip::tcp;
using protocol::ControlKind;
using SteadyClock = std::chrono::steady_clock;
using Json = nlohmann::ordered_json;
// Makes a wait hand back its error code instead of throwing. Cancelled waits are ordinary here:
// each arriving frame cancels the wait on `arrival_`.
constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

std::uint8_t type_of(ControlKind kind) { return static_cast<std::uint8_t>(kind); }

// The offer in flight and, once it came, the receiver's reply to it; a Revoke is checked against the latest.
struct TrustContext {
  TrustOffer offer;
  std::optional<TrustReply> reply;
  std::optional<std::string> reply_error;
};

class UsbSession {
public:
  // The arrival timer is not built here because its executor is known only once `run()` is
  // executing as a coroutine.
  UsbSession(std::shared_ptr<tcp::socket> socket, SimConfig config, std::shared_ptr<SimRecorder> recorder,
             std::uint32_t session)
      : socket_(std::move(socket)), config_(std::move(config)), recorder_(std::move(recorder)), session_(session) {}

  asio::awaitable<void> run() {
    // An expiry at the far end of the clock means this timer never fires by itself; a waiter wakes
    // when the reader resets the expiry or its own time limit passes.
    arrival_.emplace(co_await asio::this_coro::executor, SteadyClock::time_point::max());
    note(Json{{"event", "connected"}});
    const std::string reason = co_await converse();
    close();
    note(Json{{"event", "closed"}, {"reason", reason}});
  }

private:
  // Holds the type as a plain byte, so a RawFrame step can queue values that ControlKind does not
  // name.
  struct Outgoing {
    std::uint8_t type = 0;
    std::vector<std::uint8_t> payload;
  };

  // Gives why the session ended.
  asio::awaitable<std::string> converse() {
    if (config_.fault == Fault::CloseEarly)
      co_return "closed before Hello (fault close-early)";
    // Without answering, the loop still reads and records frames, but sends no Hello or Pong and
    // does not end on Disconnect.
    if (config_.fault == Fault::Silent)
      co_return co_await read_loop(false);

    HelloSettings hello = config_.hello;
    if (config_.fault == Fault::WrongVersion)
      hello.version = 3;
    const auto hello_payload = hello_bytes(hello);
    if (!co_await send(type_of(ControlKind::Hello), {hello_payload.begin(), hello_payload.end()}))
      co_return write_error_;

    if (config_.fault == Fault::Stall) {
      note(Json{{"event", "stalled"}});
      // Neither reads nor writes: only closing the socket (or a reset by the peer) ends this wait.
      co_await socket_->async_wait(tcp::socket::wait_error, use_tuple);
      co_return "stalled until the stream was closed";
    }

    using namespace asio::experimental::awaitable_operators;
    // The first branch to finish cancels the other, so a finished script must not return while the
    // receiver may still talk; that is why `run_script` ends in `idle()`. Index 0 is the reader's
    // reason, index 1 the script's.
    auto ended = co_await (read_loop(true) || run_script());
    co_return ended.index() == 0 ? std::get<0>(ended) : std::get<1>(ended);
  }

  // Reads frames until the stream ends; with `answer`, also plays the iPad's part in them.
  asio::awaitable<std::string> read_loop(bool answer) {
    for (;;) {
      auto frame = co_await usb::read_peertalk_frame(*socket_);
      if (!frame)
        co_return "read failed: " + frame.error().display();
      // A successful read without a frame is the orderly end of the stream, kept apart from a read
      // error so the recorded reason tells which happened.
      if (!frame->has_value())
        co_return "the receiver closed the stream";
      const usb::PeertalkFrame& received = **frame;
      // The order matters: recording also stores a trust reply in `trust_`, and only then do the
      // count and the wake-up follow. A script step that sees the higher count therefore finds the
      // reply already parsed.
      record_received(received);
      ++received_count_[received.type];
      // Moving the expiry wakes every script step that waits for an arrival.
      arrival_->expires_at(SteadyClock::time_point::max());
      if (!answer)
        continue;
      if (received.kind() == ControlKind::Ping) {
        if (!co_await send(type_of(ControlKind::Pong), received.payload))
          co_return write_error_;
      } else if (received.kind() == ControlKind::Disconnect) {
        co_return "the receiver sent Disconnect";
      }
    }
  }

  void record_received(const usb::PeertalkFrame& frame) {
    Json entry;
    entry["dir"] = "in";
    if (frame.kind() == ControlKind::UsbTrust) {
      // The reply carries the shared secret: no hex, and the secret only as its digest.
      entry.update(describe_frame(frame.type, frame.payload, false));
      describe_trust_reply(frame.payload, entry);
    } else if (frame.kind() == ControlKind::Revoke) {
      entry.update(describe_frame(frame.type, frame.payload, false));
      if (trust_ && trust_->reply)
        entry["tokenMatches"] = revoke_token_matches(trust_->offer, *trust_->reply, frame.payload);
      else
        entry["tokenMatches"] = nullptr;
    } else {
      entry.update(describe_frame(frame.type, frame.payload));
    }
    note(std::move(entry));
  }

  void describe_trust_reply(std::span<const std::uint8_t> payload, Json& entry) {
    auto reply = parse_trust_reply(payload);
    if (!reply) {
      entry["trustError"] = reply.error().message;
      if (trust_)
        trust_->reply_error = reply.error().message;
      return;
    }
    Json trust;
    trust["hostName"] = reply->host_name;
    trust["hostPlatform"] = reply->host_platform;
    trust["nonce"] = reply->nonce;
    trust["peer"] = base64_encode(reply->peer);
    trust["signingPublicKey"] = base64_encode(reply->signing_public_key);
    trust["version"] = reply->version;
    trust["sharedSecretSha256"] = hex_encode(crypto::sha256(reply->shared_secret));
    // A reply that arrives before any offer is still described, but there is no context to keep it
    // in.
    if (trust_) {
      trust["nonceMatches"] = reply->nonce == base64_encode(trust_->offer.nonce);
      trust_->reply = *reply;
      trust_->reply_error.reset();
    }
    entry["trust"] = std::move(trust);
  }

  asio::awaitable<std::string> run_script() {
    // Baseline 0 also accepts a Hello that the reader counted before this wait began. Without one
    // in time the script is skipped, yet the session stays open and Pings are still answered.
    if (!co_await wait_for(ControlKind::Hello, 0, config_.answer_hello_limit)) {
      note(Json{{"event", "noAnswerHello"}});
      co_return co_await idle();
    }
    for (const ScriptStep& current : config_.script) {
      if (auto ended = co_await run_step(current))
        co_return *ended;
    }
    note(Json{{"event", "scriptDone"}});
    co_return co_await idle();
  }

  // Gives a reason when the step ended the session.
  asio::awaitable<std::optional<std::string>> run_step(const ScriptStep& current) {
    if (const auto* info = std::get_if<step::DeviceInfo>(&current)) {
      if (!co_await send(type_of(ControlKind::DeviceInfo), {info->json.begin(), info->json.end()}))
        co_return write_error_;
    } else if (const auto* events = std::get_if<step::Events>(&current)) {
      if (!co_await send(type_of(ControlKind::Events), encode_event_batch(events->records)))
        co_return write_error_;
    } else if (const auto* trust = std::get_if<step::Trust>(&current)) {
      co_return co_await run_trust(*trust);
    } else if (const auto* wait = std::get_if<step::Wait>(&current)) {
      asio::steady_timer timer(co_await asio::this_coro::executor, wait->duration);
      co_await timer.async_wait(use_tuple);
    } else if (const auto* await = std::get_if<step::Await>(&current)) {
      const auto type = type_of(await->kind);
      // The count is taken as the step begins, so with two Pings already seen, awaiting Ping needs
      // a third. Running out of time is only noted; the script goes on.
      if (!co_await wait_for(await->kind, received_count_[type], await->limit))
        note(Json{{"event", "awaitTimedOut"}, {"kind", kind_label(type)}});
    } else if (const auto* await_file = std::get_if<step::AwaitFile>(&current)) {
      if (!co_await wait_for_file(*await_file))
        note(Json{{"event", "awaitTimedOut"}, {"file", await_file->path}});
    } else if (const auto* await_line = std::get_if<step::AwaitLine>(&current)) {
      std::optional<std::string> taken;
      // With no source of control lines the step is noted as timed out at once instead of waiting
      // for its limit.
      if (config_.control_lines)
        taken = co_await config_.control_lines->next(await_line->limit);
      if (!taken)
        note(Json{{"event", "awaitTimedOut"}, {"kind", "line"}});
    } else if (const auto* raw = std::get_if<step::RawFrame>(&current)) {
      if (!co_await send(raw->type, raw->payload))
        co_return write_error_;
    } else if (std::holds_alternative<step::Close>(current)) {
      co_return "the script closed the stream";
    }
    co_return std::nullopt;
  }

  // Looks for the file every 10 ms; false when it did not appear within the limit.
  asio::awaitable<bool> wait_for_file(const step::AwaitFile& await_file) {
    constexpr std::chrono::milliseconds period{10};
    asio::steady_timer timer(co_await asio::this_coro::executor);
    // Time is counted in sleeps, not read from a clock, and the file is looked for before the
    // limit is tested. A limit of 25 ms gives looks at 0, 10, 20 and 30 ms, and a limit of 0 still
    // gives one look.
    for (auto waited = std::chrono::milliseconds(0);; waited += period) {
      std::error_code ignored;
      // An error while looking counts as "not there yet", so the loop keeps trying.
      if (std::filesystem::exists(await_file.path, ignored))
        co_return true;
      if (waited >= await_file.limit)
        co_return false;
      timer.expires_after(period);
      co_await timer.async_wait(use_tuple);
    }
  }

  // Gives a reason only when a write failed. A missing, unreadable or mismatched reply is noted
  // and the script continues with its next step, without a commit.
  asio::awaitable<std::optional<std::string>> run_trust(const step::Trust& trust) {
    TrustOffer offer;
    offer.endpoint = trust.endpoint;
    offer.device_id = config_.identity.device_id;
    offer.signing_public_key = config_.identity.signing_public_key;
    offer.model = trust.model.value_or(config_.identity.model);
    offer.wake = config_.identity.wake;
    if (auto filled = crypto::system_random().fill(offer.nonce); !filled) {
      note(Json{{"event", "trustFailed"}, {"reason", filled.error().message}});
      co_return std::nullopt;
    }
    // Must be in place before the offer is sent, because the reader attaches the reply to it. It
    // also drops the reply of an earlier offer, so a later Revoke is checked against this one.
    trust_ = TrustContext{offer, std::nullopt, std::nullopt};
    const auto type = type_of(ControlKind::UsbTrust);
    // Taken before sending, since the reply can arrive while `send` is still suspended; a count
    // taken afterwards could include it and the wait would then time out.
    const auto baseline = received_count_[type];
    const std::string body = encode_trust_offer(offer);
    if (!co_await send(type, {body.begin(), body.end()}))
      co_return write_error_;
    // A receiver without a signing key for the environment sends nothing back.
    if (!co_await wait_for(ControlKind::UsbTrust, baseline, trust.reply_limit)) {
      note(Json{{"event", "trustNoReply"}});
      co_return std::nullopt;
    }
    if (!trust_->reply) {
      note(Json{{"event", "trustRefused"}, {"reason", trust_->reply_error.value_or("no reply")}});
      co_return std::nullopt;
    }
    if (trust_->reply->nonce != base64_encode(offer.nonce)) {
      note(Json{{"event", "trustRefused"}, {"reason", "the reply's nonce is not the offer's"}});
      co_return std::nullopt;
    }
    if (!trust.commit)
      co_return std::nullopt;
    // The commit repeats the offer with the same nonce. The copy in `trust_` keeps `committed`
    // false, which does not matter to the Revoke check because that reads only endpoint, device id
    // and nonce.
    offer.committed = true;
    const std::string commit = encode_trust_offer(offer);
    if (!co_await send(type, {commit.begin(), commit.end()}))
      co_return write_error_;
    co_return std::nullopt;
  }

  // True once more than `baseline` messages of `kind` have arrived, false when `limit` passed first.
  asio::awaitable<bool> wait_for(ControlKind kind, std::uint64_t baseline, std::chrono::milliseconds limit) {
    const auto type = type_of(kind);
    // The deadline is fixed once. Frames of other kinds wake the loop too, and each wake-up waits
    // only for the time that remains, so they cannot stretch the limit.
    const auto deadline = SteadyClock::now() + limit;
    while (received_count_[type] <= baseline) {
      const auto now = SteadyClock::now();
      if (now >= deadline)
        co_return false;
      co_await with_time_limit(arrival_->async_wait(use_tuple), deadline - now, system_clock());
    }
    co_return true;
  }

  // Keeps a finished script's branch alive until the reader ends the session.
  asio::awaitable<std::string> idle() {
    asio::steady_timer forever(co_await asio::this_coro::executor, SteadyClock::time_point::max());
    co_await forever.async_wait(use_tuple);
    co_return "";
  }

  // Frames leave one at a time and whole: a send while another is on the wire is queued behind it and written
  // by the sender already busy. False once any write failed.
  asio::awaitable<bool> send(std::uint8_t type, std::vector<std::uint8_t> payload) {
    if (write_failed_)
      co_return false;
    // True can mean merely queued: if the reader answers a Ping while the script is writing
    // DeviceInfo, the Pong is appended, the reader goes on, and the script's loop writes it next.
    // No suspension lies between testing and setting `writing_`, so two senders cannot both start
    // writing.
    outbox_.push_back(Outgoing{type, std::move(payload)});
    if (writing_)
      co_return true;
    writing_ = true;
    while (!outbox_.empty()) {
      // Moved out of the queue first, so the payload stays alive in this coroutine while others
      // append during the write.
      Outgoing item = std::move(outbox_.front());
      outbox_.pop_front();
      auto sent = co_await usb::send_peertalk_frame(*socket_, static_cast<ControlKind>(item.type), item.payload);
      if (!sent) {
        // A failure is final: queued frames are dropped, and later sends return false with
        // `write_error_` still holding the first reason.
        write_failed_ = true;
        write_error_ = "write failed: " + sent.error().display();
        outbox_.clear();
        writing_ = false;
        co_return false;
      }
      record_sent(item);
    }
    writing_ = false;
    co_return true;
  }

  void record_sent(const Outgoing& item) {
    Json entry;
    entry["dir"] = "out";
    entry.update(describe_frame(item.type, item.payload));
    if (item.type == type_of(ControlKind::UsbTrust)) {
      // A RawFrame step may carry this type with bytes that are not JSON; parsing then gives a
      // discarded value instead of throwing, and the entry goes without "json".
      auto offer = Json::parse(item.payload.begin(), item.payload.end(), nullptr, false);
      if (!offer.is_discarded())
        entry["json"] = std::move(offer);
    }
    note(std::move(entry));
  }

  void note(Json entry) {
    // The ordered JSON type keeps insertion order, so the session number comes first in each
    // entry.
    Json tagged;
    tagged["session"] = session_;
    tagged.update(entry);
    recorder_->write(std::move(tagged));
  }

  void close() {
    // Errors are ignored because the stream may already be closed, by the server's `stop()` or
    // after a failed read.
    std::error_code ignored;
    socket_->shutdown(tcp::socket::shutdown_both, ignored);
    socket_->close(ignored);
  }

  std::shared_ptr<tcp::socket> socket_;
  SimConfig config_;
  std::shared_ptr<SimRecorder> recorder_;
  std::uint32_t session_;
  std::optional<asio::steady_timer> arrival_;
  // One counter for each possible type byte, so frames of unknown types can be counted without a
  // range check.
  std::array<std::uint64_t, 256> received_count_{};
  std::optional<TrustContext> trust_;
  std::deque<Outgoing> outbox_;
  bool writing_ = false;
  bool write_failed_ = false;
  std::string write_error_;
};

} // namespace

asio::awaitable<void> run_usb_session(std::shared_ptr<tcp::socket> socket, SimConfig config,
                                      std::shared_ptr<SimRecorder> recorder, std::uint32_t session) {
  // The session lives in this coroutine's frame and is awaited here, so it outlasts both of its
  // branches.
  UsbSession conversation(std::move(socket), std::move(config), std::move(recorder), session);
  co_await conversation.run();
}

} // namespace tessaline::ipad_sim
