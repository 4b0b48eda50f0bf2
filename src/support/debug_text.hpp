#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessaline {

// The debug rendering of a record, as logs and test failures show it: "Name { a: 1, b: 2 }". Values are handed
// over already rendered (texts through quoted_debug, optional values through debug_optional).
class DebugRecord {
public:
  explicit DebugRecord(std::string_view name);
  DebugRecord& field(std::string_view name, std::string_view rendered);
  std::string finish() const;

private:
  std::string text_;
  bool first_ = true;
};

// "Some(<rendered>)" or "None".
template <typename T, typename Render> std::string debug_optional(const std::optional<T>& value, Render&& render) {
  return value ? "Some(" + std::string(render(*value)) + ")" : std::string("None");
}

// A secret shows only whether it is there: "Some(<redacted>)" or "None".
inline std::string redacted_optional(bool present) { return present ? "Some(<redacted>)" : "None"; }

} // namespace tessaline
