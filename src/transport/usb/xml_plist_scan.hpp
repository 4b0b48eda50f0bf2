#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tessaline::usb {

struct XmlPlistScan {
  // The first key that a dictionary holds twice, with entities decoded.
  std::optional<std::string> duplicate_key;
};

// Walks the element structure of an XML property list for what the property-list library hides: a key
// repeated within one dictionary (the library keeps only one of them). Fails on markup it cannot follow
// (an unclosed tag, comment or section) and on nesting deeper than `max_depth`.
Result<XmlPlistScan> scan_xml_plist(std::string_view text, std::size_t max_depth);

} // namespace tessaline::usb
