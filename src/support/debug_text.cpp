/*
 * Builds the rendering in one growing string, where first_ picks the separator and the closing, so
 * a record without fields ends as "Name {}".
 */
#include "support/debug_text.hpp"

namespace tessaline {

DebugRecord::DebugRecord(std::string_view name) : text_(name) { text_ += " {"; }

DebugRecord& DebugRecord::field(std::string_view name, std::string_view rendered) {
  text_ += first_ ? " " : ", ";
  first_ = false;
  text_ += name;
  text_ += ": ";
  text_ += rendered;
  return *this;
}

std::string DebugRecord::finish() const { return first_ ? text_ + "}" : text_ + " }"; }

} // namespace tessaline
