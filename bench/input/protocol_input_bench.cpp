// The receiver's work on every input message before injection: reading an `Events` body, filtering the pen
// events, opening a sealed Bluetooth frame, and reading the iPad's DeviceInfo.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/ipad-sim/device_info_json.hpp"
#include "tools/ipad-sim/pen_record.hpp"
#include "transport/protocol/device_info.hpp"
#include "transport/protocol/pen_event.hpp"
#include "transport/protocol/pen_filter.hpp"
#include "transport/protocol/secure_frame.hpp"

namespace tessaline::protocol {
namespace {

using ipad_sim::PenRecord;

// One Pencil stroke of `count` records (at least 2): tip down, moves along a gentle curve, tip up; one tick apart.
std::vector<PenRecord> pencil_stroke(std::size_t count, std::uint32_t first_tick = 1) {
  std::vector<PenRecord> records;
  records.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const float step = static_cast<float>(i) / static_cast<float>(count);
    PenRecord record;
    record.type = i == 0 ? EventType::TipDown : (i + 1 == count ? EventType::TipUp : EventType::Move);
    record.flags = ipad_sim::pencil_touch_kind;
    record.x = 0.2F + 0.6F * step;
    record.y = 0.5F + 0.2F * std::sin(6.0F * step);
    record.force = 0.3F + 0.4F * step;
    record.altitude = 0.9F;
    record.azimuth = 1.2F;
    record.tick = first_tick + static_cast<std::uint32_t>(i);
    records.push_back(record);
  }
  return records;
}

void record_counters(benchmark::State& state, std::size_t records) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * records));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * records * pen_event_size));
}

// One `Events` body over the cable, `range(0)` records long.
void BM_DecodeEventBatch(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const auto body = ipad_sim::encode_event_batch(pencil_stroke(count));
  if (decode_event_batch(body, EventLink::Usb).size() != count) {
    state.SkipWithError("the batch does not decode whole");
    return;
  }
  for (auto _ : state) {
    auto events = decode_event_batch(body, EventLink::Usb);
    benchmark::DoNotOptimize(events.data());
  }
  record_counters(state, count);
}
BENCHMARK(BM_DecodeEventBatch)->Arg(1)->Arg(8)->Arg(64);

// The filter over a long stream of strokes: most Moves are held back, so this is mostly the per-event bookkeeping.
void BM_PenEventFilter(benchmark::State& state) {
  constexpr std::size_t stroke_length = 64;
  const auto stroke = decode_event_batch(ipad_sim::encode_event_batch(pencil_stroke(stroke_length)), EventLink::Usb);
  if (stroke.size() != stroke_length) {
    state.SkipWithError("the stroke does not decode whole");
    return;
  }
  PenEventFilter filter;
  std::uint32_t tick_offset = 0;
  for (auto _ : state) {
    for (PenEvent event : stroke) {
      event.tick += tick_offset; // the stream keeps counting up, as the iPad's does
      auto out = filter.filter(event);
      benchmark::DoNotOptimize(out.data());
    }
    tick_offset += stroke_length;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * stroke_length));
}
BENCHMARK(BM_PenEventFilter);

// What a cable batch costs end to end before mapping: decoding it and passing each event through the filter.
void BM_DecodeAndFilterBatch(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const auto body = ipad_sim::encode_event_batch(pencil_stroke(count));
  PenEventFilter filter;
  for (auto _ : state) {
    // Each batch replays the same ticks; starting every round afresh keeps them in order.
    filter = PenEventFilter{};
    for (const auto& event : decode_event_batch(body, EventLink::Usb)) {
      auto out = filter.filter(event);
      benchmark::DoNotOptimize(out.data());
    }
  }
  record_counters(state, count);
}
BENCHMARK(BM_DecodeAndFilterBatch)->Arg(8)->Arg(64);

SecureSession bench_session() {
  std::array<std::uint8_t, 64> keys{};
  for (std::size_t i = 0; i < keys.size(); ++i)
    keys[i] = static_cast<std::uint8_t>(i * 7 + 3);
  const std::array<std::uint8_t, 16> peer{};
  return make_secure_session(keys, peer);
}

// The iPad's end of the receiver's incoming direction: same key and nonce prefix, so it seals what `incoming` opens.
void copy_direction(SecureDirection& to, const SecureDirection& from) {
  to.key = from.key;
  to.nonce_prefix = from.nonce_prefix;
  to.next_sequence = from.next_sequence;
}

constexpr auto events_kind = static_cast<std::uint8_t>(ControlKind::Events);

// Sealing an `Events` body of `range(0)` records, as the receiver seals its own control messages.
void BM_SealSecureFrame(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const auto body = ipad_sim::encode_event_batch(pencil_stroke(count));
  auto session = bench_session();
  for (auto _ : state) {
    auto frame = seal_secure_frame(session.outgoing, events_kind, body);
    if (!frame) {
      state.SkipWithError("sealing failed");
      break;
    }
    benchmark::DoNotOptimize(frame->data());
  }
  record_counters(state, count);
}
BENCHMARK(BM_SealSecureFrame)->Arg(1)->Arg(8);

// Opening sealed `Events` bodies of `range(0)` records. Each frame opens once, in sequence, so frames are sealed
// ahead in blocks with the timer paused.
void BM_OpenSecureFrame(benchmark::State& state) {
  constexpr std::size_t block = 1024;
  const auto count = static_cast<std::size_t>(state.range(0));
  const auto body = ipad_sim::encode_event_batch(pencil_stroke(count));
  auto session = bench_session();
  SecureDirection ipad;
  copy_direction(ipad, session.incoming);
  std::vector<crypto::Bytes> frames;
  std::size_t next = 0;
  for (auto _ : state) {
    if (next == frames.size()) {
      state.PauseTiming();
      frames.clear();
      for (std::size_t i = 0; i < block; ++i)
        frames.push_back(*seal_secure_frame(ipad, events_kind, body));
      next = 0;
      state.ResumeTiming();
    }
    auto message = open_secure_frame(session.incoming, frames[next++]);
    if (!message) {
      state.SkipWithError("opening failed");
      break;
    }
    benchmark::DoNotOptimize(message->payload.data());
  }
  record_counters(state, count);
}
BENCHMARK(BM_OpenSecureFrame)->Arg(1)->Arg(8);

// The simulated iPad's DeviceInfo body through the strict JSON reader.
void BM_DecodeDeviceInfo(benchmark::State& state) {
  const std::string json = ipad_sim::encode_device_info(ipad_sim::default_device_info());
  const std::vector<std::uint8_t> body(json.begin(), json.end());
  for (auto _ : state) {
    auto info = decode_device_info(body);
    if (!info) {
      state.SkipWithError("decoding failed");
      break;
    }
    benchmark::DoNotOptimize(info->storage_gb);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_DecodeDeviceInfo);

} // namespace
} // namespace tessaline::protocol
