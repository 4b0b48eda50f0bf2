#include "injector/display_movement.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "injector/exact_orientation.hpp"
#include "injector/pixel_math.hpp"

namespace tessaline::injector {
namespace {

enum class Edge { Left, Right, Top, Bottom };

bool is_vertical(Edge edge) { return edge == Edge::Left || edge == Edge::Right; }

double left_of(const DisplayBounds& d) { return d.x; }
double right_of(const DisplayBounds& d) { return saturating_end(d.x, d.width); }
double top_of(const DisplayBounds& d) { return d.y; }
double bottom_of(const DisplayBounds& d) { return saturating_end(d.y, d.height); }

double edge_line(const DisplayBounds& d, Edge edge) {
  switch (edge) {
  case Edge::Left:
    return left_of(d);
  case Edge::Right:
    return right_of(d);
  case Edge::Top:
    return top_of(d);
  case Edge::Bottom:
    return bottom_of(d);
  }
  return 0.0;
}

// The neighbour's edge facing `edge` of the display lies on the same line.
bool faces(const DisplayBounds& from, Edge edge, const DisplayBounds& neighbour) {
  switch (edge) {
  case Edge::Left:
    return right_of(neighbour) == left_of(from);
  case Edge::Right:
    return left_of(neighbour) == right_of(from);
  case Edge::Top:
    return bottom_of(neighbour) == top_of(from);
  case Edge::Bottom:
    return top_of(neighbour) == bottom_of(from);
  }
  return false;
}

// Whether the segment meets the edge line at a coordinate c along the edge with lo <= c < hi.
bool meets_edge_within(DesktopPoint start, DesktopPoint target, Edge edge, double line, double lo, double hi) {
  const bool vertical = is_vertical(edge);
  if (start.x == target.x || start.y == target.y) {
    const double along = vertical ? start.y : start.x;
    return lo <= along && along < hi;
  }
  // Taken from the endpoint on the lower side of the line, the segment has (line, c) on it; the sign of the exact
  // orientation of (line, lo) and (line, hi) then tells on which side of c each lies.
  const bool start_first = vertical ? start.x < target.x : start.y < target.y;
  const DesktopPoint a = start_first ? start : target;
  const DesktopPoint b = start_first ? target : start;
  if (vertical) {
    // For a segment going right, a point of the line below the crossing lies to its right (negative).
    return orientation_sign(a, b, {line, lo}) <= 0 && orientation_sign(a, b, {line, hi}) > 0;
  }
  // For a segment going down the y axis, a point of the line before the crossing lies to its left (positive).
  return orientation_sign(a, b, {lo, line}) >= 0 && orientation_sign(a, b, {hi, line}) < 0;
}

// The first display not yet visited that continues beyond the edge where the segment meets it.
std::optional<std::size_t> neighbour_across(const DisplayBounds& from, Edge edge, DesktopPoint start,
                                            DesktopPoint target, std::span<const DisplayBounds> displays,
                                            const std::vector<bool>& visited) {
  const double line = edge_line(from, edge);
  for (std::size_t i = 0; i < displays.size(); ++i) {
    const DisplayBounds& other = displays[i];
    if (visited[i] || !is_usable(other) || !faces(from, edge, other))
      continue;
    const double lo =
        is_vertical(edge) ? std::max(top_of(from), top_of(other)) : std::max(left_of(from), left_of(other));
    const double hi =
        is_vertical(edge) ? std::min(bottom_of(from), bottom_of(other)) : std::min(right_of(from), right_of(other));
    if (hi > lo && meets_edge_within(start, target, edge, line, lo, hi))
      return i;
  }
  return std::nullopt;
}

// Where the segment meets an edge line, weighting each endpoint by the other's distance from the line; a
// coordinate the segment does not change is kept as it is.
DesktopPoint crossing_point(DesktopPoint start, DesktopPoint target, Edge edge, double line) {
  if (is_vertical(edge)) {
    const double ds = std::abs(start.x - line);
    const double dt = std::abs(target.x - line);
    const double y = start.y == target.y ? start.y : (start.y * dt + target.y * ds) / (ds + dt);
    return {line, y};
  }
  const double ds = std::abs(start.y - line);
  const double dt = std::abs(target.y - line);
  const double x = start.x == target.x ? start.x : (start.x * dt + target.x * ds) / (ds + dt);
  return {x, line};
}

struct ExitCandidate {
  Edge edge;
  double t;
};

// A pointer within a pixel of an edge and pushed beyond it keeps moving along the edge when nothing continues
// beyond that part of the edge: the target is pulled back to the centre of the edge pixels.
DesktopPoint slide_along_edges(const DisplayBounds& d, std::size_t index, DesktopPoint start, DesktopPoint target,
                               std::span<const DisplayBounds> displays) {
  std::vector<bool> visited(displays.size(), false);
  visited[index] = true;
  const auto nothing_beyond = [&](Edge edge, DesktopPoint probe) {
    return !neighbour_across(d, edge, start, probe, displays, visited).has_value();
  };
  if (target.y < top_of(d) && start.y < top_of(d) + 1) {
    if (nothing_beyond(Edge::Top, {start.x, top_of(d) - 1}))
      target.y = top_of(d) + 0.5;
  } else if (target.y >= bottom_of(d) && start.y >= bottom_of(d) - 1) {
    if (nothing_beyond(Edge::Bottom, {start.x, bottom_of(d) + 1}))
      target.y = bottom_of(d) - 0.5;
  }
  if (target.x < left_of(d) && start.x < left_of(d) + 1) {
    if (nothing_beyond(Edge::Left, {left_of(d) - 1, start.y}))
      target.x = left_of(d) + 0.5;
  } else if (target.x >= right_of(d) && start.x >= right_of(d) - 1) {
    if (nothing_beyond(Edge::Right, {right_of(d) + 1, start.y}))
      target.x = right_of(d) - 0.5;
  }
  return target;
}

std::optional<std::size_t> first_holding(DesktopPoint point, std::span<const DisplayBounds> displays) {
  for (std::size_t i = 0; i < displays.size(); ++i) {
    if (contains(displays[i], point))
      return i;
  }
  return std::nullopt;
}

void add_candidate(std::vector<ExitCandidate>& candidates, Edge edge, double t) {
  if (std::isfinite(t) && t >= 0.0 && t <= 1.0)
    candidates.push_back({edge, t});
}

// Exit edges of the display the segment leaves through, the x candidate before the y candidate.
std::vector<ExitCandidate> exit_candidates(const DisplayBounds& j, DesktopPoint start, DesktopPoint target) {
  std::vector<ExitCandidate> candidates;
  const double dx = target.x - start.x;
  if (dx > 0 && target.x >= right_of(j)) {
    add_candidate(candidates, Edge::Right, (right_of(j) - start.x) / dx);
  } else if (dx < 0 && target.x < left_of(j)) {
    add_candidate(candidates, Edge::Left, (left_of(j) - start.x) / dx);
  }
  const double dy = target.y - start.y;
  if (dy > 0 && target.y >= bottom_of(j)) {
    add_candidate(candidates, Edge::Bottom, (bottom_of(j) - start.y) / dy);
  } else if (dy < 0 && target.y < top_of(j)) {
    add_candidate(candidates, Edge::Top, (top_of(j) - start.y) / dy);
  }
  return candidates;
}

} // namespace

DisplayWalk walk_through_displays(DesktopPoint start, DesktopPoint target, std::span<const DisplayBounds> displays) {
  DisplayWalk walk;
  const std::size_t usable = static_cast<std::size_t>(std::ranges::count_if(displays, is_usable));
  if (!std::isfinite(start.x) || !std::isfinite(start.y) || !std::isfinite(target.x) || !std::isfinite(target.y) ||
      usable == 0) {
    return walk;
  }
  if (const auto holder = first_holding(target, displays)) {
    walk.path.push_back(*holder);
    walk.placement = PointerPlacement{target, pixel_in(displays[*holder], target)};
    return walk;
  }
  const auto origin = first_holding(start, displays);
  if (!origin) {
    // From outside the desktop the pointer lands at the point of the desktop nearest to the target.
    double best_distance = 0.0;
    for (std::size_t i = 0; i < displays.size(); ++i) {
      if (!is_usable(displays[i]))
        continue;
      const PointerPlacement candidate = clamp_inside(displays[i], target);
      const double dx = candidate.point.x - target.x;
      const double dy = candidate.point.y - target.y;
      const double distance = dx * dx + dy * dy;
      if (!walk.placement || distance < best_distance) {
        walk.placement = candidate;
        walk.path.assign(1, i);
        best_distance = distance;
      }
    }
    return walk;
  }

  std::vector<bool> visited(displays.size(), false);
  std::size_t current = *origin;
  visited[current] = true;
  walk.path.push_back(current);
  target = slide_along_edges(displays[current], current, start, target, displays);

  // Every step enters a display not visited before, so a few steps beyond the number of displays means the walk
  // went wrong: the bound keeps a pointer move from ever looping.
  const std::size_t step_limit = usable + 2;
  while (walk.steps < step_limit) {
    ++walk.steps;
    const DisplayBounds& j = displays[current];
    if (contains(j, target)) {
      walk.placement = PointerPlacement{target, pixel_in(j, target)};
      return walk;
    }
    const std::vector<ExitCandidate> candidates = exit_candidates(j, start, target);
    if (candidates.empty())
      break;
    const double t = std::ranges::min(candidates, {}, &ExitCandidate::t).t;
    std::optional<std::size_t> next;
    DesktopPoint crossing;
    for (const ExitCandidate& candidate : candidates) {
      if (candidate.t != t)
        continue;
      next = neighbour_across(j, candidate.edge, start, target, displays, visited);
      if (next) {
        crossing = crossing_point(start, target, candidate.edge, edge_line(j, candidate.edge));
        break;
      }
    }
    if (!next)
      break;
    current = *next;
    visited[current] = true;
    walk.path.push_back(current);
    start = crossing;
  }
  walk.placement = clamp_inside(displays[current], target);
  return walk;
}

std::optional<PointerPlacement> move_through_displays(DesktopPoint start, DesktopPoint target,
                                                      std::span<const DisplayBounds> displays) {
  return walk_through_displays(start, target, displays).placement;
}

} // namespace tessaline::injector
