#include "injector/finger_scroll.hpp"

#include "injector/pixel_math.hpp"

namespace tessaline::injector {
namespace {

bool in_unit_range(double position) { return position >= 0.0 && position <= 1.0; }

void begin(ScrollAccumulator& scroll, const FingerEvent& event, bool discard) {
  if (discard) {
    scroll.skip_reference = false;
    scroll.active = true;
    return;
  }
  const bool skip = scroll.skip_reference;
  scroll.skip_reference = false;
  if (scroll.active)
    return;
  scroll.active = true;
  if (!skip && in_unit_range(event.y)) {
    scroll.last = event.y;
    scroll.has_last = true;
  }
}

std::optional<InjectorCommand> advance(ScrollAccumulator& scroll, const FingerEvent& event, bool discard,
                                       bool natural) {
  if (discard) {
    scroll.has_last = false;
    scroll.remainder = 0.0;
    return std::nullopt;
  }
  if (!scroll.has_last || !in_unit_range(event.y))
    return std::nullopt;
  const double travel = (event.y - scroll.last) * WHEEL_UNITS_PER_HEIGHT + scroll.remainder;
  const std::int32_t units = saturate_to_i32(travel);
  scroll.remainder = travel - units;
  scroll.last = event.y;
  if (units == 0)
    return std::nullopt;
  return wheel_command(saturate_to_i32(natural ? static_cast<double>(units) : -static_cast<double>(units)));
}

} // namespace

std::optional<InjectorCommand> scroll_step(ScrollAccumulator& scroll, const FingerEvent& event, bool discard,
                                           bool natural) {
  switch (event.type) {
  case SampleKind::FingerScrollBegin:
    begin(scroll, event, discard);
    return std::nullopt;
  case SampleKind::FingerScroll:
  case SampleKind::FingerScrollEnd: {
    if (!scroll.active)
      return std::nullopt;
    auto wheel = advance(scroll, event, discard, natural);
    if (event.type == SampleKind::FingerScrollEnd) {
      scroll.has_last = false;
      scroll.remainder = 0.0;
      scroll.active = false;
      scroll.skip_reference = false;
    }
    return wheel;
  }
  default:
    return std::nullopt;
  }
}

} // namespace tessaline::injector
