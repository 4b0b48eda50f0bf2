// The receiver's work on every pen or finger event after the protocol layer: carrying the Pencil's position onto
// the display, planning the injector commands for it, and stepping the finger's trackpad cursor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "injector/finger_pointer.hpp"
#include "injector/mapping.hpp"
#include "injector/pen_planner.hpp"

namespace tessaline::injector {
namespace {

constexpr std::size_t stroke_length = 64;

// The left half of the iPad onto the whole of a 2560x1440 display to the right of the primary one.
const Mapping kMapping{
    .ipad_region = {.x = 0.0, .y = 0.0, .width = 0.5, .height = 1.0},
    .display_region = {.x = 0.0, .y = 0.0, .width = 1.0, .height = 1.0},
    .bounds = {.x = 1920, .y = 0, .width = 2560, .height = 1440},
};

const std::vector<DisplayBounds> kDisplays{{0, 0, 1920, 1080, 96}, {1920, 0, 2560, 1440, 144}};

// One touching Pencil stroke inside the mapped region: tip down, moves along a gentle curve, tip up.
std::vector<PenEventInput> pencil_stroke() {
  std::vector<PenEventInput> stroke;
  for (std::size_t i = 0; i < stroke_length; ++i) {
    const float step = static_cast<float>(i) / static_cast<float>(stroke_length);
    const SampleKind type =
        i == 0 ? SampleKind::TipDown : (i + 1 == stroke_length ? SampleKind::TipUp : SampleKind::Move);
    stroke.push_back(PenEventInput{.type = type,
                                   .flags = 0,
                                   .x = 0.05F + 0.4F * step,
                                   .y = 0.5F + 0.3F * std::sin(6.0F * step),
                                   .force = 0.3F + 0.4F * step,
                                   .altitude = 0.9F,
                                   .azimuth = 1.2F});
  }
  return stroke;
}

void count_events(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * stroke_length));
}

void BM_MapAbsolute(benchmark::State& state) {
  const auto stroke = pencil_stroke();
  for (auto _ : state) {
    for (const auto& event : stroke) {
      auto pixel = map_absolute(kMapping, event.x, event.y);
      benchmark::DoNotOptimize(pixel);
    }
  }
  count_events(state);
}
BENCHMARK(BM_MapAbsolute);

// Planning alone, on pixels mapped beforehand.
void BM_PlanPen(benchmark::State& state) {
  const auto stroke = pencil_stroke();
  std::vector<std::optional<ScreenPoint>> pixels;
  for (const auto& event : stroke)
    pixels.push_back(map_absolute(kMapping, event.x, event.y));
  if (std::ranges::any_of(pixels, [](const auto& pixel) { return !pixel; })) {
    state.SkipWithError("the stroke leaves the mapped region");
    return;
  }
  PenState pen;
  const PenSettings settings{.gamma = 1.5F};
  for (auto _ : state) {
    for (std::size_t i = 0; i < stroke.size(); ++i) {
      auto commands = plan_pen(pen, settings, pixels[i], stroke[i]);
      benchmark::DoNotOptimize(commands.data());
    }
  }
  count_events(state);
}
BENCHMARK(BM_PlanPen);

// Mapping and planning together, as the receiver does for each Pencil event.
void BM_PlanPenAbsolute(benchmark::State& state) {
  const auto stroke = pencil_stroke();
  PenState pen;
  const PenSettings settings{.gamma = 1.5F};
  for (auto _ : state) {
    for (const auto& event : stroke) {
      auto commands = plan_pen_absolute(pen, settings, kMapping, event);
      benchmark::DoNotOptimize(commands.data());
    }
  }
  count_events(state);
}
BENCHMARK(BM_PlanPenAbsolute);

// A finger dragging the trackpad cursor from the primary display onto the second: touch, moves 8 ms apart, lift.
void BM_FingerPointerStep(benchmark::State& state) {
  std::vector<FingerEvent> touch;
  for (std::size_t i = 0; i < stroke_length; ++i) {
    const SampleKind type =
        i == 0 ? SampleKind::TipDown : (i + 1 == stroke_length ? SampleKind::TipUp : SampleKind::Move);
    touch.push_back(FingerEvent{.type = type,
                                .flags = 0,
                                .timestamp = static_cast<std::uint32_t>(8 * i),
                                .x = 200.0 + 6.0 * static_cast<double>(i),
                                .y = 300.0 + 2.0 * static_cast<double>(i)});
  }
  FingerPointer pointer;
  const PenScale scale{2.0, 2.0};
  const ScreenPoint cursor{1500, 500};
  FingerPointer probe;
  std::optional<ScreenPoint> last;
  for (const auto& event : touch)
    last = finger_pointer_step(probe, event, scale, cursor, kDisplays, 1.0);
  if (!last || last->x < kDisplays[1].x) {
    state.SkipWithError("the touch does not reach the second display");
    return;
  }
  std::uint32_t time_offset = 0;
  for (auto _ : state) {
    for (FingerEvent event : touch) {
      event.timestamp += time_offset; // the iPad's clock keeps running between touches
      auto pixel = finger_pointer_step(pointer, event, scale, cursor, kDisplays, 1.0);
      benchmark::DoNotOptimize(pixel);
    }
    time_offset += 8 * stroke_length;
  }
  count_events(state);
}
BENCHMARK(BM_FingerPointerStep);

} // namespace
} // namespace tessaline::injector
