#pragma once

#include <chrono>

namespace tessaline::link {

// How long the user has to compare the codes on both screens and confirm a new pairing, on every link that pairs.
inline constexpr std::chrono::seconds pairing_window{120};

} // namespace tessaline::link
