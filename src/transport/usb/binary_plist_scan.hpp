#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "support/result.hpp"

namespace tessaline::usb {

// Walks the object graph of a binary property list the way the property-list library will, before it does, for
// what the library cannot survive: a string or key holding U+0000 (its getters assert on one), a reference cycle,
// nesting deeper than `max_depth`, and references shared so often that the expanded tree would hold more than
// `max_nodes` values (the library copies a shared object at every reference, so a few hundred bytes could
// otherwise ask for billions of nodes). Fails on a trailer, offset or length that points outside the body.
Result<void> scan_binary_plist(std::span<const std::uint8_t> body, std::size_t max_depth, std::size_t max_nodes);

} // namespace tessaline::usb
