// What one Pencil sample costs the receiver, beside what it costs only to read it. The floor reads one cable
// frame (its 16-byte header, then its payload) from a connected loopback socket, and for the sealed transports
// also opens it once with ChaCha20-Poly1305; the whole path reads the same frame the receiver's way and takes it
// through decoding, the pen filter, mapping, planning and the injector against the Linux desktop stand-ins, with
// the display stand-in reading a two-display file as a user's desktop would have it. Each stage also runs alone,
// so a slower build points at its stage. After the run the ratios of each path to its floor are printed.
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <fmt/format.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/null_sink.h>

#include "app/config/config.hpp"
#include "app/core/display_mapping.hpp"
#include "app/core/input_dispatch.hpp"
#include "app/core/pen_settings_from_config.hpp"
#include "bench/support/socket_reads.hpp"
#include "injector/display_enumeration.hpp"
#include "injector/injector_executor.hpp"
#include "injector/injector_facilities.hpp"
#include "platform/linux/desktop_recorder.hpp"
#include "platform/linux/json_display_source.hpp"
#include "support/clock.hpp"
#include "support/crypto/chacha20_poly1305.hpp"
#include "tools/ipad-sim/pen_record.hpp"
#include "transport/protocol/control_kind.hpp"
#include "transport/protocol/pen_event.hpp"
#include "transport/protocol/protocol_constants.hpp"
#include "transport/protocol/secure_frame.hpp"
#include "transport/usb/peertalk_frame.hpp"
#include "transport/usb/peertalk_reader.hpp"

#include "support/coroutine_frames.hpp"

namespace tessaline::bench {
namespace {

// One round: a whole stroke, one record a frame as the iPad sends at 240 Hz, written ahead with the timer paused.
constexpr std::size_t kStrokeLength = 64;

const std::filesystem::path kDisplaysFile = std::filesystem::path(TESSALINE_BENCH_FIXTURES) / "two_displays.json";

// A connected loopback TCP pair: the iPad's end writes, the receiver's end reads.
class LoopbackPair {
public:
  LoopbackPair() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      if (listener >= 0)
        ::close(listener);
      return;
    }
    writer_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (writer_ >= 0 && ::connect(writer_, reinterpret_cast<sockaddr*>(&address), length) == 0)
      reader_ = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    const int on = 1;
    if (reader_ >= 0) {
      ::setsockopt(writer_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      ::setsockopt(reader_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
  }
  ~LoopbackPair() {
    if (writer_ >= 0)
      ::close(writer_);
    if (reader_ >= 0)
      ::close(reader_);
  }
  LoopbackPair(const LoopbackPair&) = delete;
  LoopbackPair& operator=(const LoopbackPair&) = delete;

  bool ok() const { return reader_ >= 0; }
  int reader() const { return reader_; }
  // Gives the reading end away (to an Asio socket).
  int release_reader() { return std::exchange(reader_, -1); }
  bool write_all(const std::vector<std::uint8_t>& bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const auto sent = ::send(writer_, bytes.data() + done, bytes.size() - done, 0);
      if (sent <= 0)
        return false;
      done += static_cast<std::size_t>(sent);
    }
    return true;
  }

private:
  int writer_ = -1;
  int reader_ = -1;
};

// The records of one stroke across the primary display: tip down, moves along a gentle curve, tip up. Ticks go on
// from round to round, as a long drawing's do.
std::vector<ipad_sim::PenRecord> stroke_records(std::uint32_t first_tick) {
  std::vector<ipad_sim::PenRecord> stroke;
  for (std::size_t i = 0; i < kStrokeLength; ++i) {
    const float step = static_cast<float>(i) / static_cast<float>(kStrokeLength);
    const auto type = i == 0 ? protocol::EventType::TipDown
                             : (i + 1 == kStrokeLength ? protocol::EventType::TipUp : protocol::EventType::Move);
    stroke.push_back(ipad_sim::PenRecord{.type = type,
                                         .flags = ipad_sim::pencil_touch_kind,
                                         .x = 0.1F + 0.8F * step,
                                         .y = 0.5F + 0.3F * std::sin(6.0F * step),
                                         .force = 0.3F + 0.4F * step,
                                         .altitude = 0.875F,
                                         .azimuth = 1.25F,
                                         .tick = first_tick + static_cast<std::uint32_t>(i)});
  }
  return stroke;
}

void append_frame(std::vector<std::uint8_t>& out, protocol::ControlKind kind, std::span<const std::uint8_t> payload) {
  const auto head = usb::encode_peertalk_header(
      {usb::peertalk_version, static_cast<std::uint32_t>(kind), 0, static_cast<std::uint32_t>(payload.size())});
  out.insert(out.end(), head.begin(), head.end());
  out.insert(out.end(), payload.begin(), payload.end());
}

// One stroke as the cable carries it: one Events frame per record.
std::vector<std::uint8_t> plain_round(std::uint32_t first_tick) {
  std::vector<std::uint8_t> bytes;
  for (const auto& record : stroke_records(first_tick)) {
    const auto body = ipad_sim::encode_pen_record(record);
    append_frame(bytes, protocol::ControlKind::Events, body);
  }
  return bytes;
}

// One stroke sealed: each record is an Events message sealed as the payload of a Secure frame.
std::vector<std::uint8_t> sealed_round(protocol::SecureDirection& outgoing, std::uint32_t first_tick) {
  std::vector<std::uint8_t> bytes;
  for (const auto& record : stroke_records(first_tick)) {
    const auto body = ipad_sim::encode_pen_record(record);
    auto sealed = protocol::seal_secure_frame(outgoing, static_cast<std::uint8_t>(protocol::ControlKind::Events), body);
    if (!sealed)
      return {};
    append_frame(bytes, protocol::ControlKind::Secure, *sealed);
  }
  return bytes;
}

protocol::SecureSession bench_session() {
  std::array<std::uint8_t, 64> keys{};
  for (std::size_t i = 0; i < keys.size(); ++i)
    keys[i] = static_cast<std::uint8_t>(i * 7 + 1);
  const std::array<std::uint8_t, 16> peer{};
  return protocol::make_secure_session(keys, peer);
}

// Both sides of a sealed channel: the iPad seals with the direction the receiver opens with.
struct SealedChannel {
  protocol::SecureDirection ipad;
  protocol::SecureDirection receiver;
  SealedChannel() {
    auto session = bench_session();
    receiver.key = session.incoming.key;
    receiver.nonce_prefix = session.incoming.nonce_prefix;
    ipad.key = session.incoming.key;
    ipad.nonce_prefix = session.incoming.nonce_prefix;
  }
};

// The receiver's input half, as the coordinator holds it, on the Linux stand-ins.
class ReceiverPath {
public:
  ReceiverPath()
      : source_(platform::linux_desktop::make_json_display_source(kDisplaysFile)),
        desktop_(std::make_shared<platform::Desktop>(desktop_options())),
        injector_(injector::make_injector_facilities(desktop_), system_clock(),
                  std::make_shared<spdlog::logger>("bench", std::make_shared<spdlog::sinks::null_sink_mt>())) {
    const auto displays = injector::list_displays(*source_);
    choice_ = core::build_mapping(config_, displays);
    bounds_ = core::display_bounds(displays);
    settings_ = core::pen_settings_from_config(config_);
    input_ = core::input_state_for(config_);
    displays_ = displays.size();
  }

  std::size_t displays() const { return displays_; }
  platform::Desktop& desktop() { return *desktop_; }

  // What the coordinator does with one record of an Events frame.
  void take(const protocol::PenEvent& event) {
    for (const auto& passed : core::filter_pen_event(filter_, input_.orientation, event, true))
      injector_.execute_commands(plan(passed));
  }
  core::PassedPenEvents filter(const protocol::PenEvent& event) {
    return core::filter_pen_event(filter_, input_.orientation, event, true);
  }
  injector::CommandList plan(const protocol::PenEvent& event) {
    return core::dispatch_pen(input_, settings_, choice_.mapping, event, bounds_, std::nullopt,
                              config_.pencil_relative_pointer_speed, std::nullopt);
  }
  void execute(const injector::CommandList& commands) { injector_.execute_commands(commands); }

private:
  platform::DesktopOptions desktop_options() {
    platform::DesktopOptions options;
    // As the receiver's desktop: the virtual screen follows the display file, the latest inputs are kept.
    options.virtual_screen_source = platform::linux_desktop::virtual_screen_from(kDisplaysFile);
    options.record_window = 4 * kStrokeLength;
    return options;
  }

  std::unique_ptr<platform::DisplaySource> source_;
  std::shared_ptr<platform::Desktop> desktop_;
  injector::Injector injector_;
  config::Config config_;
  core::MappingChoice choice_;
  std::vector<injector::DisplayBounds> bounds_;
  injector::PenSettings settings_;
  core::InputState input_;
  protocol::PenEventFilter filter_;
  std::size_t displays_ = 0;
};

std::size_t pen_frames(platform::Desktop& desktop) {
  std::size_t count = 0;
  for (const auto& record : desktop.records())
    count += std::holds_alternative<platform::PenFrame>(record) ? 1 : 0;
  return count;
}

void count_frames(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kStrokeLength));
}

// --- the floor -------------------------------------------------------------------------------------------------

void BM_Floor_Read(benchmark::State& state) {
  LoopbackPair pair;
  if (!pair.ok()) {
    state.SkipWithError("no loopback socket pair");
    return;
  }
  std::uint32_t tick = 1;
  std::array<std::uint8_t, usb::peertalk_header_size> head{};
  std::vector<std::uint8_t> payload(usb::peertalk_max_payload);
  for (auto _ : state) {
    state.PauseTiming();
    const bool written = pair.write_all(plain_round(tick));
    tick += kStrokeLength;
    state.ResumeTiming();
    for (std::size_t i = 0; written && i < kStrokeLength; ++i) {
      if (!read_exactly(pair.reader(), head.data(), head.size())) {
        state.SkipWithError("read failed");
        return;
      }
      const auto size = usb::decode_peertalk_header(head).payload_size;
      if (!read_exactly(pair.reader(), payload.data(), size)) {
        state.SkipWithError("read failed");
        return;
      }
      benchmark::DoNotOptimize(payload.data());
    }
  }
  count_frames(state);
}
BENCHMARK(BM_Floor_Read);

void BM_Floor_ReadSealed(benchmark::State& state) {
  LoopbackPair pair;
  if (!pair.ok()) {
    state.SkipWithError("no loopback socket pair");
    return;
  }
  SealedChannel channel;
  // Keyed once, as the least a receiver can do: a frame costs its nonce and its bytes.
  auto cipher = crypto::ChaCha20Poly1305::create(channel.receiver.key);
  if (!cipher) {
    state.SkipWithError("no cipher context");
    return;
  }
  std::uint32_t tick = 1;
  std::uint64_t sequence = 0;
  std::array<std::uint8_t, usb::peertalk_header_size> head{};
  std::vector<std::uint8_t> payload(usb::peertalk_max_payload);
  for (auto _ : state) {
    state.PauseTiming();
    const bool written = pair.write_all(sealed_round(channel.ipad, tick));
    tick += kStrokeLength;
    state.ResumeTiming();
    for (std::size_t i = 0; written && i < kStrokeLength; ++i) {
      if (!read_exactly(pair.reader(), head.data(), head.size())) {
        state.SkipWithError("read failed");
        return;
      }
      const auto size = usb::decode_peertalk_header(head).payload_size;
      if (size < 8 + crypto::chacha20_poly1305_tag_size || !read_exactly(pair.reader(), payload.data(), size)) {
        state.SkipWithError("read failed");
        return;
      }
      // The one open: the nonce is the direction's prefix and the frame's sequence, the label and the sequence
      // are the associated data.
      std::array<std::uint8_t, crypto::chacha20_poly1305_nonce_size> nonce{};
      std::copy(channel.receiver.nonce_prefix.begin(), channel.receiver.nonce_prefix.end(), nonce.begin());
      std::copy(payload.begin(), payload.begin() + 8, nonce.begin() + 4);
      std::array<std::uint8_t, protocol::secure_frame_label.size() + 8> associated{};
      std::copy(protocol::secure_frame_label.begin(), protocol::secure_frame_label.end(), associated.begin());
      std::copy(payload.begin(), payload.begin() + 8, associated.begin() + protocol::secure_frame_label.size());
      const auto text = std::span(payload).subspan(8, size - 8 - crypto::chacha20_poly1305_tag_size);
      const auto tag = std::span<const std::uint8_t>(payload)
                           .subspan(size - crypto::chacha20_poly1305_tag_size)
                           .first<crypto::chacha20_poly1305_tag_size>();
      if (!cipher->open_in_place(nonce, associated, text, tag)) {
        state.SkipWithError("open failed");
        return;
      }
      ++sequence;
      benchmark::DoNotOptimize(payload.data());
    }
  }
  benchmark::DoNotOptimize(sequence);
  count_frames(state);
}
BENCHMARK(BM_Floor_ReadSealed);

// --- the whole path --------------------------------------------------------------------------------------------

// Reads one stroke's frames the receiver's way and hands each frame to `take`; false on the first failure.
// The reader lives as long as the socket, as the cable session's does.
template <typename Take>
bool read_round(asio::io_context& runtime, asio::ip::tcp::socket& socket, usb::PeertalkReader& reader, Take take) {
  bool ok = true;
  asio::co_spawn(
      runtime,
      [&]() -> asio::awaitable<void> {
        // One frame buffer for the stroke, as the cable session's reader keeps one.
        usb::PeertalkFrame frame;
        for (std::size_t i = 0; i < kStrokeLength && ok; ++i) {
          auto read = co_await reader.read(socket, frame);
          ok = read && *read && take(frame);
        }
      },
      asio::detached);
  runtime.restart();
  runtime.run();
  return ok;
}

bool take_events(ReceiverPath& path, const std::vector<std::uint8_t>& body) {
  for (std::size_t offset = 0; offset + protocol::pen_event_size <= body.size(); offset += protocol::pen_event_size) {
    auto event = protocol::decode_pen_event(std::span(body).subspan(offset, protocol::pen_event_size));
    if (!event)
      return false;
    path.take(*event);
  }
  return true;
}

void whole_path(benchmark::State& state, bool sealed) {
  LoopbackPair pair;
  if (!pair.ok()) {
    state.SkipWithError("no loopback socket pair");
    return;
  }
  asio::io_context runtime;
  asio::ip::tcp::socket socket(runtime, asio::ip::tcp::v4(), pair.release_reader());
  ReceiverPath path;
  if (path.displays() != 2) {
    state.SkipWithError("the display file does not list two displays");
    return;
  }
  SealedChannel channel;
  usb::PeertalkReader reader;
  std::uint32_t tick = 1;
  const auto take = [&](const usb::PeertalkFrame& frame) {
    if (!sealed)
      return take_events(path, frame.payload);
    auto inner = protocol::open_secure_frame(channel.receiver, frame.payload);
    return inner && inner->kind == protocol::ControlKind::Events && take_events(path, inner->payload);
  };
  // The stroke must land: every record a pen frame on the desktop.
  if (!pair.write_all(sealed ? sealed_round(channel.ipad, tick) : plain_round(tick)) ||
      !read_round(runtime, socket, reader, take) || pen_frames(path.desktop()) != kStrokeLength) {
    state.SkipWithError("the stroke does not reach the desktop as pen frames");
    return;
  }
  tick += kStrokeLength;
  for (auto _ : state) {
    state.PauseTiming();
    const bool written = pair.write_all(sealed ? sealed_round(channel.ipad, tick) : plain_round(tick));
    tick += kStrokeLength;
    state.ResumeTiming();
    if (!written || !read_round(runtime, socket, reader, take)) {
      state.SkipWithError("a frame failed on the way");
      return;
    }
  }
  count_frames(state);
}

void BM_Whole_Path(benchmark::State& state) { whole_path(state, false); }
BENCHMARK(BM_Whole_Path);

void BM_Whole_PathSealed(benchmark::State& state) { whole_path(state, true); }
BENCHMARK(BM_Whole_PathSealed);

// --- each stage alone ------------------------------------------------------------------------------------------

void BM_Stage_ReadFrame(benchmark::State& state) {
  LoopbackPair pair;
  if (!pair.ok()) {
    state.SkipWithError("no loopback socket pair");
    return;
  }
  asio::io_context runtime;
  asio::ip::tcp::socket socket(runtime, asio::ip::tcp::v4(), pair.release_reader());
  usb::PeertalkReader reader;
  std::uint32_t tick = 1;
  for (auto _ : state) {
    state.PauseTiming();
    const bool written = pair.write_all(plain_round(tick));
    tick += kStrokeLength;
    state.ResumeTiming();
    if (!written || !read_round(runtime, socket, reader, [](const usb::PeertalkFrame& frame) {
          benchmark::DoNotOptimize(frame.payload.data());
          return true;
        })) {
      state.SkipWithError("read failed");
      return;
    }
  }
  count_frames(state);
}
BENCHMARK(BM_Stage_ReadFrame);

void BM_Stage_OpenSecureFrame(benchmark::State& state) {
  SealedChannel channel;
  std::uint32_t tick = 1;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<crypto::Bytes> frames;
    for (const auto& record : stroke_records(tick)) {
      const auto body = ipad_sim::encode_pen_record(record);
      frames.push_back(
          *protocol::seal_secure_frame(channel.ipad, static_cast<std::uint8_t>(protocol::ControlKind::Events), body));
    }
    tick += kStrokeLength;
    state.ResumeTiming();
    for (const auto& frame : frames) {
      auto inner = protocol::open_secure_frame(channel.receiver, frame);
      if (!inner) {
        state.SkipWithError("open failed");
        return;
      }
      benchmark::DoNotOptimize(inner->payload.data());
    }
  }
  count_frames(state);
}
BENCHMARK(BM_Stage_OpenSecureFrame);

std::vector<std::array<std::uint8_t, protocol::pen_event_size>> stroke_bodies(std::uint32_t first_tick) {
  std::vector<std::array<std::uint8_t, protocol::pen_event_size>> bodies;
  for (const auto& record : stroke_records(first_tick))
    bodies.push_back(ipad_sim::encode_pen_record(record));
  return bodies;
}

std::vector<protocol::PenEvent> stroke_events(std::uint32_t first_tick) {
  std::vector<protocol::PenEvent> events;
  for (const auto& body : stroke_bodies(first_tick))
    events.push_back(*protocol::decode_pen_event(body));
  return events;
}

void BM_Stage_Decode(benchmark::State& state) {
  const auto bodies = stroke_bodies(1);
  for (auto _ : state) {
    for (const auto& body : bodies) {
      auto event = protocol::decode_pen_event(body);
      benchmark::DoNotOptimize(event);
    }
  }
  count_frames(state);
}
BENCHMARK(BM_Stage_Decode);

void BM_Stage_Filter(benchmark::State& state) {
  ReceiverPath path;
  std::uint32_t tick = 1;
  for (auto _ : state) {
    state.PauseTiming();
    const auto events = stroke_events(tick);
    tick += kStrokeLength;
    state.ResumeTiming();
    for (const auto& event : events) {
      auto passed = path.filter(event);
      benchmark::DoNotOptimize(passed.begin());
    }
  }
  count_frames(state);
}
BENCHMARK(BM_Stage_Filter);

// Mapping and planning of records that passed the filter.
void BM_Stage_MapAndPlan(benchmark::State& state) {
  ReceiverPath path;
  const auto events = stroke_events(1);
  for (auto _ : state) {
    for (const auto& event : events) {
      auto commands = path.plan(event);
      benchmark::DoNotOptimize(commands.data());
    }
  }
  count_frames(state);
}
BENCHMARK(BM_Stage_MapAndPlan);

// The injector carrying out a stroke's commands on the desktop stand-ins.
void BM_Stage_Execute(benchmark::State& state) {
  ReceiverPath planner;
  std::vector<injector::CommandList> stroke;
  for (const auto& event : stroke_events(1))
    stroke.push_back(planner.plan(event));
  ReceiverPath path;
  path.execute(stroke.front());
  for (std::size_t i = 1; i < stroke.size(); ++i)
    path.execute(stroke[i]);
  if (pen_frames(path.desktop()) != kStrokeLength) {
    state.SkipWithError("the stroke's commands do not inject a pen frame each");
    return;
  }
  for (auto _ : state) {
    for (const auto& commands : stroke)
      path.execute(commands);
  }
  count_frames(state);
}
BENCHMARK(BM_Stage_Execute);

// --- the ratios ------------------------------------------------------------------------------------------------

// Prints the usual table, then each whole path's CPU time per frame against its floor's.
class RatioReporter final : public benchmark::ConsoleReporter {
public:
  // Colours only on a terminal, so a saved run reads as plain text.
  RatioReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) != 0 ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred || run.iterations == 0)
        continue;
      // With repetitions the median stands for the benchmark; without, its one run.
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Aggregate && !median)
        continue;
      const auto name = run.run_name.function_name;
      if (median || !medians_.contains(name)) {
        per_frame_[name] = run.GetAdjustedCPUTime() / static_cast<double>(kStrokeLength);
        if (median)
          medians_[name] = true;
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto ratio = [&](const char* whole, const char* floor) {
      if (!per_frame_.contains(whole) || !per_frame_.contains(floor))
        return;
      const double w = per_frame_[whole];
      const double f = per_frame_[floor];
      GetOutputStream() << fmt::format("per frame: {} {:.3f} us, {} {:.3f} us, ratio {:.2f}\n", whole, w / 1000.0,
                                       floor, f / 1000.0, f > 0 ? w / f : 0.0);
    };
    ratio("BM_Whole_Path", "BM_Floor_Read");
    ratio("BM_Whole_PathSealed", "BM_Floor_ReadSealed");
  }

private:
  std::map<std::string, double> per_frame_; // CPU nanoseconds
  std::map<std::string, bool> medians_;
};

} // namespace
} // namespace tessaline::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  tessaline::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
