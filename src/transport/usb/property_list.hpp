#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/result.hpp"

namespace tessaline::usb {

struct PlistValue;
struct PlistEntry;
using PlistArray = std::vector<PlistValue>;
// Entries in document order; a dictionary read from a binary property list keeps repeated keys.
using PlistDict = std::vector<PlistEntry>;
using PlistData = std::vector<std::uint8_t>;

// Seconds and microseconds since 2001-01-01, as the property-list library holds dates.
struct PlistDate {
  std::int32_t seconds = 0;
  std::int32_t microseconds = 0;
  bool operator==(const PlistDate&) const = default;
};

struct PlistUid {
  std::uint64_t value = 0;
  bool operator==(const PlistUid&) const = default;
};

// A property list held as plain values, so records decode without touching the library's nodes.
// Integers keep the library's 64 bits: a negative integer arrives as its two's-complement bit pattern,
// which no unsigned 32-bit field accepts.
struct PlistValue {
  using Storage =
      std::variant<bool, std::uint64_t, double, std::string, PlistData, PlistDate, PlistUid, PlistArray, PlistDict>;
  Storage storage;

  const std::string* as_string() const { return std::get_if<std::string>(&storage); }
  const std::uint64_t* as_integer() const { return std::get_if<std::uint64_t>(&storage); }
  const PlistArray* as_array() const { return std::get_if<PlistArray>(&storage); }
  const PlistDict* as_dict() const { return std::get_if<PlistDict>(&storage); }

  bool operator==(const PlistValue&) const;
};

struct PlistEntry {
  std::string key;
  PlistValue value;
  bool operator==(const PlistEntry&) const = default;
};

PlistValue plist_string(std::string text);
PlistValue plist_integer(std::uint64_t value);
PlistValue plist_dict(PlistDict entries);
PlistValue plist_array(PlistArray items);

// The first entry of `key`, or null.
const PlistValue* find_entry(const PlistDict& dict, std::string_view key);

// A parsed reply body. The library merges a key repeated in one XML dictionary, so repeats are found by a
// scan of the text of their own and reported here; readers of strict records refuse such a document.
struct PlistDocument {
  PlistValue root;
  std::optional<std::string> duplicate_key;
};

// Property lists nest at most this deep; a deeper one is refused before the library sees it.
inline constexpr std::size_t max_plist_depth = 64;
// A binary property list may name one object many times; expanded, it holds at most this many values, more than
// the largest multiplexer packet could spell out in XML.
inline constexpr std::size_t max_plist_nodes = 262'144;

// A body that begins with "bplist00" is read as a binary property list, anything else as XML. A string or key
// holding U+0000, and anything but comments and processing instructions after the XML document's root element,
// are refused. Every failure reads "invalid plist".
Result<PlistDocument> parse_property_list(std::span<const std::uint8_t> body);

// The XML form: declaration, Apple's PLIST 1.0 document type, nested elements indented by one tab a level,
// dictionary keys in the order given.
Result<std::string> write_xml_property_list(const PlistValue& value);
Result<std::vector<std::uint8_t>> write_binary_property_list(const PlistValue& value);

} // namespace tessaline::usb
