#pragma once

#include <string>
#include <string_view>

#include "support/result.hpp"
#include "transport/protocol/trust_records.hpp"

namespace tessaline::trust {

// The compact JSON of a store: all five keys in their fixed order, byte strings as arrays of integers, an
// absent endpoint or signing key left out, an absent hold, seed or peer id written as null.
// Fails only for a text that is not UTF-8.
Result<std::string> write_store_json(const protocol::StoreData& data);

// Reads a store by the strict rules: objects or arrays in declaration order, unknown keys skipped, duplicate and
// missing required keys refused; the first error ends the read and carries its position.
Result<protocol::StoreData> read_store_json(std::string_view text);

} // namespace tessaline::trust
