/*
 * Walks a binary property list from its top object and refuses it when it is malformed, nested too
 * deeply, cyclic, too large once expanded, or holds U+0000 in a string. run() checks the trailer
 * first, because every later offset and table access relies on its bounds. visit() then recurses
 * through arrays, sets and dictionaries and records each object's state and expanded size in
 * nodes_. Nothing is decoded or returned beyond success or the error.
 */
#include "transport/usb/binary_plist_scan.hpp"

#include <optional>
#include <vector>

namespace tessaline::usb {
namespace {

constexpr std::size_t header_size = 8; // "bplist00"
constexpr std::size_t trailer_size = 32;

struct Trailer {
  std::size_t offset_size = 0;
  std::size_t ref_size = 0;
  std::uint64_t object_count = 0;
  std::uint64_t top_object = 0;
  std::uint64_t table_offset = 0;
};

class Scanner {
public:
  Scanner(std::span<const std::uint8_t> body, std::size_t max_depth, std::size_t max_nodes)
      : body_(body), max_depth_(max_depth), max_nodes_(max_nodes) {}

  Result<void> run() {
    // Also keeps the subtraction below from wrapping around.
    if (body_.size() < header_size + trailer_size)
      return refuse();
    const auto trailer_at = body_.size() - trailer_size;
    trailer_.offset_size = body_[trailer_at + 6];
    trailer_.ref_size = body_[trailer_at + 7];
    trailer_.object_count = big_endian(trailer_at + 8, 8);
    trailer_.top_object = big_endian(trailer_at + 16, 8);
    trailer_.table_offset = big_endian(trailer_at + 24, 8);
    if (trailer_.offset_size < 1 || trailer_.offset_size > 8 || trailer_.ref_size < 1 || trailer_.ref_size > 8)
      return refuse();
    // The table must fit between the header and the trailer, so the object count is bounded by the body.
    if (trailer_.table_offset < header_size || trailer_.table_offset > trailer_at ||
        trailer_.object_count > (trailer_at - trailer_.table_offset) / trailer_.offset_size ||
        trailer_.top_object >= trailer_.object_count)
      return refuse();
    // Allocated only after the count was checked: each object needs at least one table byte, so
    // the vector cannot have more entries than the body has bytes.
    nodes_.assign(trailer_.object_count, Visit{});
    auto counted = visit(trailer_.top_object, 0);
    if (!counted)
      return std::unexpected(counted.error());
    return {};
  }

private:
  // Per object: unvisited, on the current path, or done with the size of its expanded tree.
  struct Visit {
    enum class State : std::uint8_t { unvisited, open, done } state = State::unvisited;
    std::size_t nodes = 0;
  };

  std::unexpected<Error> refuse() const { return fail("invalid binary property list"); }

  // Does no bounds check; callers must make sure that at + size lies within the body and that size
  // is at most 8.
  std::uint64_t big_endian(std::size_t at, std::size_t size) const {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i)
      value = (value << 8) | body_[at + i];
    return value;
  }

  // The count that follows a marker: its low nibble, or an integer object after it when the nibble is 0xF.
  // `at` moves past what was read.
  std::optional<std::uint64_t> count(std::uint8_t marker, std::size_t& at) const {
    if ((marker & 0x0F) != 0x0F)
      return marker & 0x0F;
    if (at >= body_.size() || (body_[at] & 0xF0) != 0x10)
      return std::nullopt;
    // The low nibble is a power of two: 0x12 announces 4 bytes. For the bytes 5F 10 14 the count
    // is 20, and `at` ends up two bytes further on.
    const std::size_t size = std::size_t{1} << (body_[at] & 0x0F);
    if (size > 8 || body_.size() - at - 1 < size)
      return std::nullopt;
    const auto value = big_endian(at + 1, size);
    at += 1 + size;
    return value;
  }

  std::optional<std::size_t> object_offset(std::uint64_t index) const {
    if (index >= trailer_.object_count)
      return std::nullopt;
    // Cannot overflow, as the index is below an object count whose whole table fits in the body.
    const auto at = trailer_.table_offset + index * trailer_.offset_size;
    const auto offset = big_endian(at, trailer_.offset_size);
    // An object must start between the header and the table, which also makes reading its marker
    // byte valid.
    if (offset < header_size || offset >= trailer_.table_offset)
      return std::nullopt;
    return static_cast<std::size_t>(offset);
  }

  bool fits(std::size_t at, std::uint64_t count, std::size_t unit) const {
    // Dividing the remaining bytes avoids the overflow that count * unit could cause: 9 bytes left
    // hold at most 4 units of 2.
    return at <= body_.size() && count <= (body_.size() - at) / unit;
  }

  Result<std::size_t> visit(std::uint64_t index, std::size_t depth) {
    if (depth > max_depth_)
      return fail("binary property list nested too deeply");
    if (index >= trailer_.object_count)
      return refuse();
    // The reference stays valid through the recursion because nodes_ is never resized after run()
    // has filled it.
    Visit& seen = nodes_[index];
    // A shared object is walked once, yet its full size counts at each reference; this keeps the
    // work small even when the expanded tree is huge.
    if (seen.state == Visit::State::done)
      return seen.nodes;
    if (seen.state == Visit::State::open)
      return fail("binary property list refers to itself");
    const auto offset = object_offset(index);
    if (!offset)
      return refuse();
    std::size_t at = *offset;
    const std::uint8_t marker = body_[at++];
    std::size_t nodes = 1;
    switch (marker >> 4) {
    case 0x5: { // ASCII string, one byte a character
      const auto length = count(marker, at);
      if (!length || !fits(at, *length, 1))
        return refuse();
      for (std::uint64_t i = 0; i < *length; ++i) {
        if (body_[at + i] == 0)
          return fail("binary property list string holds U+0000");
      }
      break;
    }
    case 0x6: { // UTF-16 string, big-endian code units
      const auto length = count(marker, at);
      if (!length || !fits(at, *length, 2))
        return refuse();
      for (std::uint64_t i = 0; i < *length; ++i) {
        // Both bytes must be zero: the letter A is 00 41, so a single zero byte is ordinary.
        if (body_[at + 2 * i] == 0 && body_[at + 2 * i + 1] == 0)
          return fail("binary property list string holds U+0000");
      }
      break;
    }
    case 0xA:   // array
    case 0xC:   // set
    case 0xD: { // dictionary: the key references, then the value references
      const auto length = count(marker, at);
      const std::uint64_t refs = length && (marker >> 4) == 0xD ? *length * 2 : length.value_or(0);
      // The length is checked by itself because doubling can wrap: 2^63 dictionary entries would
      // give 0 references and pass fits().
      if (!length || *length > body_.size() || !fits(at, refs, trailer_.ref_size))
        return refuse();
      // Must be set before the children are visited; a child that leads back here then finds the
      // open state instead of recursing without end.
      nodes_[index].state = Visit::State::open;
      for (std::uint64_t i = 0; i < refs; ++i) {
        auto child = visit(big_endian(at + i * trailer_.ref_size, trailer_.ref_size), depth + 1);
        if (!child)
          return std::unexpected(child.error());
        // An array of ten plain values has size 11, so an outer array that refers to it twice
        // reaches 1 + 11 + 11 = 23.
        nodes += *child;
        // Checking after each child stops the walk early and keeps the sum from growing towards
        // overflow.
        if (nodes > max_nodes_)
          return fail("binary property list expands to too many values");
      }
      break;
    }
    default:
      break; // the library reads and checks every other kind itself
    }
    nodes_[index] = Visit{Visit::State::done, nodes};
    return nodes;
  }

  std::span<const std::uint8_t> body_;
  std::size_t max_depth_;
  std::size_t max_nodes_;
  Trailer trailer_;
  std::vector<Visit> nodes_;
};

} // namespace

Result<void> scan_binary_plist(std::span<const std::uint8_t> body, std::size_t max_depth, std::size_t max_nodes) {
  return Scanner(body, max_depth, max_nodes).run();
}

} // namespace tessaline::usb
