#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <toml++/toml.h>

#include "app/config/config.hpp"
#include "app/config/toml_document.hpp"

namespace tessaline::config {

// One failure while turning a parsed TOML tree into configuration values; it rejects the document.
struct ReadFailure {
  std::string message;
  toml::source_position where;
};

template <typename T> using ReadResult = std::expected<T, ReadFailure>;

// What a failure message says was found: integer `1`, floating point `1.5`, boolean `true`,
// string "text", map (tables and date-times) or sequence.
std::string describe_found(const toml::node& node);
ReadFailure type_failure(const toml::node& node, std::string_view expected);

// A table's entries in the order they appear in the text (toml++ keeps them sorted by name).
std::vector<std::pair<const toml::key*, const toml::node*>> entries_in_document_order(const toml::table& table);

bool is_date_time(const toml::node& node);

// Scalar rules shared by every key of the document.
ReadResult<double> read_f64(const toml::node& node);
ReadResult<float> read_f32(const toml::node& node);
ReadResult<std::int64_t> read_i64(const toml::node& node);
// `kind` names the unsigned kind in messages ("usize" or "u64").
ReadResult<std::uint64_t> read_unsigned(const toml::node& node, std::string_view kind);
ReadResult<bool> read_flag(const toml::node& node);
ReadResult<std::string> read_text(const toml::node& node);

TomlTable write_rect(const RectConfig& rect);
ReadResult<RectConfig> read_rect(const toml::node& node);
TomlTable write_profile(const DisplayMappingProfile& profile);
ReadResult<DisplayMappingProfileRaw> read_raw_profile(const toml::node& node);
// The optional readers of a profile's fields never fail: what they cannot read is absent.
std::optional<bool> read_optional_flag(const toml::node& node);
std::optional<MappingMode> read_optional_mode(const toml::node& node);
std::optional<RectConfig> read_optional_region(const toml::node& node);
ReadResult<PencilMapping> read_pencil_mapping(const toml::node& node);

} // namespace tessaline::config
