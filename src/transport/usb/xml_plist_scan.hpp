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
// (an unclosed tag, comment or section), on nesting deeper than `max_depth`, on U+0000 anywhere, and on anything
// but white space, comments and processing instructions after the root element (a second document, junk).
Result<XmlPlistScan> scan_xml_plist(std::string_view text, std::size_t max_depth);

} // namespace tessaline::usb
