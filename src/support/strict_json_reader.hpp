#pragma once

// Strict JSON pull reader: one reader for every record whose failures must carry exact texts and positions.
//
// Messages follow one grammar (the forms the update, trust, device and shortcut records agree on):
//   syntax:   "expected value", "expected ident", "trailing characters", "trailing comma", "key must be a string",
//             "expected `:`", "expected `,` or `}`", "expected `,` or `]`", "EOF while parsing a value|an object|
//             a list|a string", "invalid number", "number out of range", "invalid escape", "invalid unicode code
//             point", "control character (\u0000-\u001F) found while parsing a string", "lone leading surrogate in
//             hex escape", "unexpected end of hex escape", "recursion limit exceeded" (128 levels);
//   records:  "missing field `f`", "duplicate field `f`", "unknown field `k`, expected `a`, `b`" (one_of_names),
//             "invalid type: FOUND, expected E", "invalid value: FOUND, expected E", "invalid length N, expected E",
//             "unknown variant `v`, expected `a` or `b`".
// Every message that reaches a caller ends with " at line L column C" (line from 1, column in bytes: the byte
// at which reading stopped, 0 right after a line feed).
//
// Layers, lowest first:
//   JsonReader        the cursor: whitespace, peeking, positions, strings, numbers, the map and sequence access
//                     steps (next_key, object_colon, next_element, end_map, end_seq, end), and one reader per
//                     value kind (read_string, read_unsigned, read_i64, read_bool, read_unit, read_option_null,
//                     read_variant, read_variant_identifier, read_tagged, read_value, skip_value, read_compound,
//                     read_array). A kind reader reads one whole value and leaves the cursor after it. Errors are
//                     JsonError; one without a position gets it from the nearest enclosing value (a missing
//                     field is placed at the record's closing brace).
//   JsonValue         a buffered value (json_value.hpp) for readers that must look at a whole value first.
//   JsonRecord<R>     a declared record (json_record.hpp): its fields, their kinds, object and array forms,
//                     refused or skipped unknown keys; kinds read_json_string/path/bool/u8/u32/u64/i64, list_of,
//                     optional_of, record_kind; embed_fields keeps another record's fields flat inside one.
//   parse_json(bytes, kind)  a whole document: the value, then nothing but whitespace; Result<T> with the text.
//   check_json_syntax(bytes) whether a document is one valid JSON value at all.
//
// Typical use:
//   static const JsonRecord<Pid> shape{"struct Pid", "struct Pid with 2 elements", UnknownFields::refuse,
//       {json_field("pid", &Pid::pid, read_json_u32), json_optional_field("exe", &Pid::exe, read_json_path)}};
//   Result<Pid> pid = parse_json(bytes, record_kind(shape));  // the error's message ends in " at line L column C"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "support/result.hpp"

namespace tessaline {

struct JsonPosition {
  std::size_t line = 1;
  std::size_t column = 0;
  bool operator==(const JsonPosition&) const = default;
};

// A reading failure. The position is filled in by the reader that knows where reading stopped.
struct JsonError {
  std::string message;
  std::optional<JsonPosition> position;

  // The message with " at line L column C" when positioned.
  std::string text() const;
  Error to_error() const { return Error{text()}; }
};

template <typename T> using JsonRead = std::expected<T, JsonError>;

inline std::unexpected<JsonError> json_fail(std::string message) {
  return std::unexpected<JsonError>(JsonError{std::move(message), std::nullopt});
}

// A JSON number as the reader classified it: unsigned when written without sign, fraction or exponent and
// within 64 bits; signed when negative and within 64 bits; floating point otherwise (minus zero included).
struct JsonNumber {
  enum class Kind { unsigned_integer, signed_integer, floating };
  Kind kind = Kind::unsigned_integer;
  std::uint64_t unsigned_value = 0;
  std::int64_t signed_value = 0;
  double floating_value = 0;

  // "integer `5`", "integer `-1`", "floating point `1.0`".
  std::string describe() const;
};

// Message builders, shared by every record reader so the texts stay identical.
std::string one_of_names(std::span<const std::string_view> names); // "`a`", "`a` or `b`", "one of `a`, `b`, `c`"
std::string describe_string(std::string_view text);                // string "te\"xt"
std::string describe_float(double value);
JsonError missing_field(std::string_view field);
JsonError duplicate_field(std::string_view field);
JsonError unknown_field(std::string_view key, std::span<const std::string_view> fields);
JsonError unknown_variant(std::string_view text, std::span<const std::string_view> variants);
JsonError invalid_type(std::string_view found, std::string_view expected);
JsonError invalid_value(std::string_view found, std::string_view expected);
JsonError invalid_length(std::size_t count, std::string_view expected);

// Turns a number into an unsigned integer of at most `max`, or the invalid-type/invalid-value error naming
// `expected` ("u32"). Errors carry no position.
JsonRead<std::uint64_t> unsigned_from_number(const JsonNumber& number, std::uint64_t max, std::string_view expected);
JsonRead<std::int64_t> signed_from_number(const JsonNumber& number, std::string_view expected);

class JsonValue;

class JsonReader {
public:
  explicit JsonReader(std::string_view bytes) : input_(bytes) {}

  // ---- cursor ----
  // Skips whitespace (space, tab, line feed, carriage return) and returns the next byte, or none at the end.
  std::optional<unsigned char> peek_whitespace();
  std::optional<unsigned char> peek() const;
  void eat() { ++index_; }
  std::size_t offset() const { return index_; }
  // Where reading stopped (after the last byte taken) and where the next byte stands.
  JsonPosition position() const;
  JsonPosition peek_position() const;
  JsonError error(std::string message) const;      // at position()
  JsonError peek_error(std::string message) const; // at peek_position()
  // Gives an unpositioned error the current position.
  JsonError fix(JsonError error) const;

  // Nesting guard around every array or object: at 128 open levels reading fails with "recursion limit exceeded".
  JsonRead<void> enter_nested();
  void leave_nested() { ++remaining_depth_; }

  // ---- tokens ----
  // The rest of a literal after its first byte was taken ("ull" of null): "expected ident" or EOF.
  JsonRead<void> parse_ident(std::string_view rest);
  // A string's body after its opening quote was taken, escapes decoded and UTF-8 checked.
  JsonRead<std::string> parse_string_body();
  // A number; the minus sign, when `positive` is false, was already taken.
  JsonRead<JsonNumber> parse_number(bool positive);
  // The invalid-type error for whatever value starts here (that value is read for its description).
  JsonError peek_invalid_type(std::string_view expected);

  // ---- map and sequence access (call after the opening bracket was taken) ----
  // The next member key, or none at `}` (not taken). `first` is true before the first member.
  JsonRead<std::optional<std::string>> next_key(bool& first);
  JsonRead<void> object_colon();
  // Visits an object's members (call after `{` was taken), stopping at `}` (not taken): `on_member(key)` runs with
  // the cursor after each key, before its `:`, so it can refuse the key where it stands; otherwise it takes the
  // colon and the value. Returns a JsonRead<void>; its first error ends the visit.
  template <typename OnMember> JsonRead<void> for_each_member(OnMember&& on_member);
  // True when another element follows (the cursor stands at it); false at `]` (not taken).
  JsonRead<bool> next_element(bool& first);
  // Close a map or sequence whose members were all visited.
  JsonRead<void> end_map();
  JsonRead<void> end_seq();
  // After the top-level value: only whitespace may remain ("trailing characters").
  JsonRead<void> end();

  // ---- kind readers: one whole value each ----
  JsonRead<std::string> read_string(std::string_view expected = "a string");
  JsonRead<std::uint64_t> read_unsigned(std::uint64_t max, std::string_view expected);
  JsonRead<std::int64_t> read_i64();
  JsonRead<bool> read_bool();
  JsonRead<void> read_unit(); // null only, expected "unit"
  // For optional values: true when `null` was taken (absent), false when a value stands here (not taken).
  JsonRead<bool> read_option_null();
  // An enumeration of unit values: a name as a string, or {"name": null}; gives the name's index.
  JsonRead<std::size_t> read_variant(std::span<const std::string_view> names);
  // A variant name that must be a string (the tag of a tagged record); expected "variant identifier".
  JsonRead<std::size_t> read_variant_identifier(std::span<const std::string_view> names);
  // An enumeration whose variants may carry values: "Name", or {"Name": value} with exactly one member.
  // `on_name(index)` gives the value of a bare name (a variant that needs a value fails there, e.g. with
  // invalid_type("unit variant", "struct variant")); `on_member(index, reader)` reads the member's value.
  // Object-form messages are those of read_variant.
  template <typename T, typename OnName, typename OnMember>
  JsonRead<T> read_tagged(std::span<const std::string_view> names, OnName&& on_name, OnMember&& on_member);
  // Any value, buffered.
  JsonRead<JsonValue> read_value();
  // Any value, skipped without buffering (strings unchecked for UTF-8, no nesting limit, as a skip needs none).
  JsonRead<void> skip_value();

  // Reads an object or an array form: `on_map` runs after `{`, `on_seq` after `[`; anything else is the
  // invalid-type error naming `expected`. The closing bracket is checked here; errors get their position.
  template <typename T, typename OnMap, typename OnSeq>
  JsonRead<T> read_compound(std::string_view expected, OnMap&& on_map, OnSeq&& on_seq);
  // The same for a value that has only the array form (a list): `{` is an invalid type too.
  template <typename T, typename OnSeq> JsonRead<T> read_array(std::string_view expected, OnSeq&& on_seq);

private:
  JsonRead<void> parse_escape(std::string& out);
  JsonRead<std::uint16_t> decode_hex_escape();
  JsonRead<void> ignore_string_body();
  JsonRead<void> ignore_escape();
  JsonRead<void> ignore_number();
  JsonRead<void> ignore_decimal();
  JsonRead<void> ignore_exponent();
  JsonRead<JsonNumber> finish_number(bool positive, std::size_t start);
  JsonRead<void> parse_decimal_part(std::size_t start);
  JsonRead<void> parse_exponent_part(std::size_t start);
  JsonPosition position_of(std::size_t index) const;

  std::string_view input_;
  std::size_t index_ = 0;
  int remaining_depth_ = 128;
};

template <typename OnMember> JsonRead<void> JsonReader::for_each_member(OnMember&& on_member) {
  bool first = true;
  while (true) {
    auto key = next_key(first);
    if (!key)
      return std::unexpected(key.error());
    if (!*key)
      return {};
    if (auto visited = on_member(std::move(**key)); !visited)
      return std::unexpected(visited.error());
  }
}

template <typename T, typename OnMap, typename OnSeq>
JsonRead<T> JsonReader::read_compound(std::string_view expected, OnMap&& on_map, OnSeq&& on_seq) {
  constexpr bool has_map = !std::is_same_v<std::decay_t<OnMap>, std::nullptr_t>;
  const auto next = peek_whitespace();
  if (!next)
    return std::unexpected(peek_error("EOF while parsing a value"));
  JsonRead<T> value = json_fail("");
  if (*next == '[' || (has_map && *next == '{')) {
    if (auto nested = enter_nested(); !nested)
      return std::unexpected(nested.error());
    eat();
    if (*next == '[') {
      value = on_seq(*this);
      leave_nested();
      // The closing bracket is looked at even after a failure: that is where a short array's error points.
      auto closed = end_seq();
      if (value && !closed)
        value = std::unexpected(closed.error());
    } else if constexpr (has_map) {
      value = on_map(*this);
      leave_nested();
      auto closed = end_map();
      if (value && !closed)
        value = std::unexpected(closed.error());
    }
  } else {
    value = std::unexpected(peek_invalid_type(expected));
  }
  if (!value)
    return std::unexpected(fix(std::move(value.error())));
  return value;
}

template <typename T, typename OnSeq> JsonRead<T> JsonReader::read_array(std::string_view expected, OnSeq&& on_seq) {
  return read_compound<T>(expected, nullptr, std::forward<OnSeq>(on_seq));
}

template <typename T, typename OnName, typename OnMember>
JsonRead<T> JsonReader::read_tagged(std::span<const std::string_view> names, OnName&& on_name, OnMember&& on_member) {
  const auto next = peek_whitespace();
  if (!next)
    return std::unexpected(peek_error("EOF while parsing a value"));
  if (*next == '"') {
    auto index = read_variant_identifier(names);
    if (!index)
      return std::unexpected(index.error());
    return on_name(*index);
  }
  if (*next != '{')
    return std::unexpected(peek_error("expected value"));
  if (auto nested = enter_nested(); !nested)
    return std::unexpected(nested.error());
  eat();
  const auto key = peek_whitespace();
  if (!key)
    return std::unexpected(peek_error("EOF while parsing an object"));
  if (*key == '}')
    return std::unexpected(peek_error("expected value"));
  if (*key != '"')
    return std::unexpected(peek_error("key must be a string"));
  auto index = read_variant_identifier(names);
  if (!index)
    return std::unexpected(index.error());
  if (auto colon = object_colon(); !colon)
    return std::unexpected(colon.error());
  JsonRead<T> value = on_member(*index, *this);
  if (!value)
    return std::unexpected(fix(std::move(value.error())));
  leave_nested();
  const auto close = peek_whitespace();
  if (!close)
    return std::unexpected(error("EOF while parsing an object"));
  if (*close != '}')
    return std::unexpected(error("expected value"));
  eat();
  return value;
}

// Reads one whole document with `kind` (a callable JsonReader& -> JsonRead<T>): nothing but whitespace may follow.
template <typename Kind>
auto parse_json(std::string_view bytes, Kind&& kind)
    -> Result<typename decltype(kind(std::declval<JsonReader&>()))::value_type> {
  JsonReader reader(bytes);
  auto value = kind(reader);
  if (!value)
    return std::unexpected(reader.fix(std::move(value.error())).to_error());
  if (auto done = reader.end(); !done)
    return std::unexpected(done.error().to_error());
  return std::move(*value);
}

// Checks that a whole document is one syntactically valid JSON value (strings checked as text).
Result<void> check_json_syntax(std::string_view bytes);

} // namespace tessaline
