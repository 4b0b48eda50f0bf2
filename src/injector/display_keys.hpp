#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessaline::injector {

// Length of the key's target prefix: the key up to and including its last "#target:" and the decimal target id
// behind it (read up to the next '#', '@' or the end; digits with at most one leading '+', fitting in 32 bits).
// Nothing for a key without "#target:" or without a valid id behind it.
std::optional<std::size_t> display_key_target_prefix(std::string_view key);

// The monitor part of a target prefix: the text before its last "#target:"; nothing without "#target:".
std::optional<std::string_view> display_key_monitor(std::string_view target_prefix);

// The identity part of a key (its target prefix as text), which survives adapter and source changes:
// "P#target:7#adapter:q", "P#target:7#source:S" and "P#target:7@10,0#2" all give "P#target:7".
std::optional<std::string> display_key_identity(std::string_view key);

} // namespace tessaline::injector
