/*
 * Reads JSON text with one forward-moving cursor and reports errors by line and column. The kind
 * readers look at the next byte, parse a matching value, and turn a mismatch into an error that
 * names what was found and what was expected. Objects and arrays are walked in steps: next_key or
 * next_element finds the next entry and leaves the closing bracket unread, and end_map or end_seq
 * then consumes it. A value can also be read whole into a JsonValue, or skipped without being
 * stored. The message helpers know no position, so the reader adds one with fix().
 */
#include "support/strict_json_reader.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "support/json_value.hpp"
#include "support/quoted_text.hpp"
#include "support/utf8.hpp"

// Statement-expression marked as an extension so -Wpedantic accepts it.
#define JSON_TRY(expr)                                                                                                 \
  __extension__({                                                                                                      \
    auto&& json_try_result_ = (expr);                                                                                  \
    if (!json_try_result_)                                                                                             \
      return std::unexpected(json_try_result_.error());                                                                \
    std::move(*json_try_result_);                                                                                      \
  })

namespace tessaline {
namespace {

// The four bytes JSON allows between tokens; std::isspace would also accept vertical tab and form
// feed.
bool is_whitespace(unsigned char byte) { return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r'; }
bool is_digit(unsigned char byte) { return byte >= '0' && byte <= '9'; }

std::optional<std::uint16_t> hex_value(unsigned char byte) {
  if (byte >= '0' && byte <= '9')
    return static_cast<std::uint16_t>(byte - '0');
  if (byte >= 'a' && byte <= 'f')
    return static_cast<std::uint16_t>(byte - 'a' + 10);
  if (byte >= 'A' && byte <= 'F')
    return static_cast<std::uint16_t>(byte - 'A' + 10);
  return std::nullopt;
}

// The bytes that end a plain run inside a string. The parameter is unsigned so that UTF-8 bytes
// from 0x80 up do not compare as negative and pass for control characters.
bool is_string_special(unsigned char byte) { return byte < 0x20 || byte == '"' || byte == '\\'; }

} // namespace

// ---------------------------------------------------------------- messages

std::string JsonError::text() const {
  // Errors from the message helpers have no position until JsonReader::fix() gives them one.
  if (!position)
    return message;
  return fmt::format("{} at line {} column {}", message, position->line, position->column);
}

// Renders a double so that it can be told from an integer: 2 becomes "2.0", and 1e+20 becomes
// "1e20" because the plus sign is dropped.
std::string describe_float(double value) {
  if (std::isnan(value))
    return "NaN";
  if (std::isinf(value))
    return value < 0 ? "-inf" : "inf";
  std::string text = fmt::format("{}", value);
  std::string out;
  for (char c : text) {
    if (c != '+')
      out.push_back(c);
  }
  // A text with an exponent already reads as floating point, so it gets no ".0". The infinities
  // and NaN have returned above and cannot reach this test.
  if (out.find_first_of(".e") == std::string::npos)
    out += ".0";
  return out;
}

std::string JsonNumber::describe() const {
  switch (kind) {
  case Kind::unsigned_integer:
    return fmt::format("integer `{}`", unsigned_value);
  case Kind::signed_integer:
    return fmt::format("integer `{}`", signed_value);
  case Kind::floating:
    break;
  }
  return fmt::format("floating point `{}`", describe_float(floating_value));
}

std::string describe_string(std::string_view text) { return "string " + quoted_debug(text); }

// Three names give "one of `a`, `b`, `c`". An empty list would leave "one of " with nothing after
// it, which is why unknown_field and unknown_variant handle that case before they call this.
std::string one_of_names(std::span<const std::string_view> names) {
  if (names.size() == 1)
    return fmt::format("`{}`", names[0]);
  if (names.size() == 2)
    return fmt::format("`{}` or `{}`", names[0], names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0)
      out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

// Like the other helpers here, this leaves the position empty, so that the reader can fill in
// where the cursor stood when the problem was noticed.
JsonError missing_field(std::string_view field) { return {fmt::format("missing field `{}`", field), {}}; }
JsonError duplicate_field(std::string_view field) { return {fmt::format("duplicate field `{}`", field), {}}; }

JsonError unknown_field(std::string_view key, std::span<const std::string_view> fields) {
  if (fields.empty())
    return {fmt::format("unknown field `{}`, there are no fields", key), {}};
  return {fmt::format("unknown field `{}`, expected {}", key, one_of_names(fields)), {}};
}

JsonError unknown_variant(std::string_view text, std::span<const std::string_view> variants) {
  if (variants.empty())
    return {fmt::format("unknown variant `{}`, there are no variants", text), {}};
  return {fmt::format("unknown variant `{}`, expected {}", text, one_of_names(variants)), {}};
}

JsonError invalid_type(std::string_view found, std::string_view expected) {
  return {fmt::format("invalid type: {}, expected {}", found, expected), {}};
}

JsonError invalid_value(std::string_view found, std::string_view expected) {
  return {fmt::format("invalid value: {}, expected {}", found, expected), {}};
}

JsonError invalid_length(std::size_t count, std::string_view expected) {
  return {fmt::format("invalid length {}, expected {}", count, expected), {}};
}

JsonRead<std::uint64_t> unsigned_from_number(const JsonNumber& number, std::uint64_t max, std::string_view expected) {
  switch (number.kind) {
  case JsonNumber::Kind::unsigned_integer:
    if (number.unsigned_value > max)
      return std::unexpected(invalid_value(number.describe(), expected));
    return number.unsigned_value;
  case JsonNumber::Kind::signed_integer:
    // The sign is tested before the cast, because -1 cast to unsigned would become the largest
    // 64-bit value and, with max at that limit, would pass.
    if (number.signed_value < 0 || static_cast<std::uint64_t>(number.signed_value) > max) {
      return std::unexpected(invalid_value(number.describe(), expected));
    }
    return static_cast<std::uint64_t>(number.signed_value);
  case JsonNumber::Kind::floating:
    break;
  }
  return std::unexpected(invalid_type(number.describe(), expected));
}

JsonRead<std::int64_t> signed_from_number(const JsonNumber& number, std::string_view expected) {
  switch (number.kind) {
  case JsonNumber::Kind::unsigned_integer:
    // From 9223372036854775808 upwards the cast below would wrap to a negative number, so these
    // values are refused first.
    if (number.unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::unexpected(invalid_value(number.describe(), expected));
    }
    return static_cast<std::int64_t>(number.unsigned_value);
  case JsonNumber::Kind::signed_integer:
    return number.signed_value;
  case JsonNumber::Kind::floating:
    break;
  }
  return std::unexpected(invalid_type(number.describe(), expected));
}

std::string JsonValue::describe() const {
  switch (kind) {
  case Kind::null:
    return "null";
  case Kind::boolean:
    return boolean ? "boolean `true`" : "boolean `false`";
  case Kind::number:
    return number.describe();
  case Kind::string:
    return describe_string(string);
  case Kind::array:
    return "sequence";
  case Kind::object:
    return "map";
  }
  return "null";
}

// ---------------------------------------------------------------- cursor

std::optional<unsigned char> JsonReader::peek() const {
  if (index_ >= input_.size())
    return std::nullopt;
  return static_cast<unsigned char>(input_[index_]);
}

// Moves the cursor past whitespace for good and returns the next byte without consuming it. Empty
// means the end of the input.
std::optional<unsigned char> JsonReader::peek_whitespace() {
  while (index_ < input_.size() && is_whitespace(static_cast<unsigned char>(input_[index_])))
    ++index_;
  return peek();
}

// Counts from the start of the input on each call, so the cursor carries no line bookkeeping and
// the cost falls on errors. Columns count bytes, not characters, and restart at 0 after a newline:
// for index 3 in "a\nb" the line has gone up by one and the column is 1.
JsonPosition JsonReader::position_of(std::size_t index) const {
  JsonPosition position;
  for (std::size_t i = 0; i < index && i < input_.size(); ++i) {
    if (input_[i] == '\n') {
      ++position.line;
      position.column = 0;
    } else {
      ++position.column;
    }
  }
  return position;
}

JsonPosition JsonReader::position() const { return position_of(index_); }
// Places an error on the byte that peek() shows, as if it had been consumed. At the end of the
// input there is no such byte, so the index is held at the input's size.
JsonPosition JsonReader::peek_position() const { return position_of(std::min(input_.size(), index_ + 1)); }
JsonError JsonReader::error(std::string message) const { return JsonError{std::move(message), position()}; }
JsonError JsonReader::peek_error(std::string message) const { return JsonError{std::move(message), peek_position()}; }

// A position set deeper down is kept, so an error passed outwards through several readers still
// points to where it arose.
JsonError JsonReader::fix(JsonError error) const {
  if (!error.position)
    error.position = position();
  return error;
}

// The count drops before the test, so a reader with one level remaining already refuses the next
// bracket. Every successful call must be paired with leave_nested(), or sibling values would use
// up the depth as if they were nested.
JsonRead<void> JsonReader::enter_nested() {
  --remaining_depth_;
  if (remaining_depth_ == 0)
    return std::unexpected(peek_error("recursion limit exceeded"));
  return {};
}

// ---------------------------------------------------------------- tokens

JsonRead<void> JsonReader::parse_ident(std::string_view rest) {
  // The caller has consumed the first letter, so rest is "ull" for null. Each byte is consumed
  // before it is compared, which puts the error just after the wrong byte. What follows the word
  // is not looked at: "nullx" passes here and leaves the x to the next step.
  for (char expected : rest) {
    if (index_ >= input_.size())
      return std::unexpected(error("EOF while parsing a value"));
    const char next = input_[index_++];
    if (next != expected)
      return std::unexpected(error("expected ident"));
  }
  return {};
}

JsonRead<std::uint16_t> JsonReader::decode_hex_escape() {
  // With fewer than four bytes left the cursor jumps to the end, so the error points to where the
  // input stops.
  if (index_ + 4 > input_.size()) {
    index_ = input_.size();
    return std::unexpected(error("EOF while parsing a string"));
  }
  std::uint16_t value = 0;
  for (int i = 0; i < 4; ++i) {
    const auto digit = hex_value(static_cast<unsigned char>(input_[index_]));
    ++index_;
    if (!digit)
      return std::unexpected(error("invalid escape"));
    // Each digit moves the earlier ones up by four bits: 00e9 runs through 0, 0, 14 and 14 * 16 +
    // 9 = 233.
    value = static_cast<std::uint16_t>((value << 4) + *digit);
  }
  return value;
}

// Expects the cursor just after the backslash and appends the decoded character to out as UTF-8.
JsonRead<void> JsonReader::parse_escape(std::string& out) {
  if (index_ >= input_.size())
    return std::unexpected(error("EOF while parsing a string"));
  const char escape = input_[index_++];
  switch (escape) {
  case '"':
    out.push_back('"');
    return {};
  case '\\':
    out.push_back('\\');
    return {};
  case '/':
    out.push_back('/');
    return {};
  case 'b':
    out.push_back('\b');
    return {};
  case 'f':
    out.push_back('\f');
    return {};
  case 'n':
    out.push_back('\n');
    return {};
  case 'r':
    out.push_back('\r');
    return {};
  case 't':
    out.push_back('\t');
    return {};
  case 'u':
    break;
  default:
    return std::unexpected(error("invalid escape"));
  }
  const std::uint16_t first = JSON_TRY(decode_hex_escape());
  // A trailing half cannot come first, so it is refused before the pair logic below.
  if (first >= 0xDC00 && first <= 0xDFFF)
    return std::unexpected(error("lone leading surrogate in hex escape"));
  // Outside the surrogate range the four digits are the code point itself, and no second escape is
  // needed.
  if (first < 0xD800 || first > 0xDBFF) {
    append_utf8(out, first);
    return {};
  }
  // A leading surrogate must be followed at once by the escape of its trailing half.
  for (char expected : std::string_view("\\u")) {
    if (index_ >= input_.size())
      return std::unexpected(error("EOF while parsing a string"));
    ++index_;
    if (input_[index_ - 1] != expected)
      return std::unexpected(error("unexpected end of hex escape"));
  }
  const std::uint16_t second = JSON_TRY(decode_hex_escape());
  if (second < 0xDC00 || second > 0xDFFF)
    return std::unexpected(error("lone leading surrogate in hex escape"));
  const std::uint32_t code_point = ((static_cast<std::uint32_t>(first - 0xD800) << 10) | (second - 0xDC00)) + 0x10000;
  append_utf8(out, code_point);
  return {};
}

// Expects the cursor just after the opening quote and leaves it after the closing one. Plain runs
// are copied in one piece, and the loop stops at a quote, a backslash or a control byte.
JsonRead<std::string> JsonReader::parse_string_body() {
  std::string out;
  while (true) {
    const std::size_t start = index_;
    while (index_ < input_.size() && !is_string_special(static_cast<unsigned char>(input_[index_])))
      ++index_;
    out.append(input_.substr(start, index_ - start));
    if (index_ == input_.size())
      return std::unexpected(error("EOF while parsing a string"));
    const char special = input_[index_];
    ++index_;
    if (special == '"')
      break;
    if (special == '\\') {
      TRY_VOID(parse_escape(out));
      continue;
    }
    return std::unexpected(error("control character (\\u0000-\\u001F) found while parsing a string"));
  }
  // Raw bytes from 0x80 up were copied unchecked, so the finished text is validated once here. The
  // error therefore points behind the closing quote and not at the bad byte.
  if (!is_valid_utf8(out))
    return std::unexpected(error("invalid unicode code point"));
  return out;
}

JsonRead<void> JsonReader::ignore_escape() {
  if (index_ >= input_.size())
    return std::unexpected(error("EOF while parsing a string"));
  switch (input_[index_++]) {
  case '"':
  case '\\':
  case '/':
  case 'b':
  case 'f':
  case 'n':
  case 'r':
  case 't':
    return {};
  case 'u':
    TRY_VOID(decode_hex_escape());
    return {};
  default:
    return std::unexpected(error("invalid escape"));
  }
}

JsonRead<void> JsonReader::ignore_string_body() {
  while (true) {
    while (index_ < input_.size() && !is_string_special(static_cast<unsigned char>(input_[index_])))
      ++index_;
    if (index_ == input_.size())
      return std::unexpected(error("EOF while parsing a string"));
    const char special = input_[index_];
    if (special == '"') {
      ++index_;
      return {};
    }
    if (special == '\\') {
      ++index_;
      TRY_VOID(ignore_escape());
      continue;
    }
    // The cursor is still on the control byte here, while parse_string_body has stepped past it
    // when it reports the same error.
    return std::unexpected(error("control character (\\u0000-\\u001F) found while parsing a string"));
  }
}

JsonRead<void> JsonReader::parse_decimal_part(std::size_t) {
  eat(); // '.'
  bool digits = false;
  while (peek() && is_digit(*peek())) {
    eat();
    digits = true;
  }
  // At least one digit must follow the point: "1.x" is an invalid number, and "1." at the end of
  // the input is reported as an early end.
  if (!digits) {
    if (peek())
      return std::unexpected(peek_error("invalid number"));
    return std::unexpected(peek_error("EOF while parsing a value"));
  }
  return {};
}

JsonRead<void> JsonReader::parse_exponent_part(std::size_t) {
  eat(); // 'e'
  if (peek() && (*peek() == '+' || *peek() == '-'))
    eat();
  if (index_ >= input_.size())
    return std::unexpected(error("EOF while parsing a value"));
  // The byte is consumed before it is tested, so the error column includes it. The further digits
  // are optional.
  const auto first = static_cast<unsigned char>(input_[index_++]);
  if (!is_digit(first))
    return std::unexpected(error("invalid number"));
  while (peek() && is_digit(*peek()))
    eat();
  return {};
}

// Expects the cursor on the first digit, with any minus sign already consumed and passed on as
// positive = false. Whole numbers that fit 64 bits stay exact integers, and other numbers become
// doubles.
JsonRead<JsonNumber> JsonReader::parse_number(bool positive) {
  const std::size_t start = index_;
  if (index_ >= input_.size())
    return std::unexpected(error("EOF while parsing a value"));
  const auto first = static_cast<unsigned char>(input_[index_++]);
  std::uint64_t significand = 0;
  bool overflowed = false;
  if (first == '0') {
    // A zero may not be followed by another digit, so "01" fails while "0", "0.5" and "0e1" go on.
    if (peek() && is_digit(*peek()))
      return std::unexpected(peek_error("invalid number"));
  } else if (first >= '1' && first <= '9') {
    significand = first - '0';
    while (peek() && is_digit(*peek())) {
      const std::uint64_t digit = *peek() - '0';
      // Tested before multiplying, since the product itself could wrap. With 1844674407370955161
      // so far, a digit 5 still fits and gives the largest 64-bit value, while a 6 sets the flag.
      // The remaining digits are still consumed so that the cursor reaches the end of the number.
      if (!overflowed && significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
        overflowed = true;
      if (!overflowed)
        significand = significand * 10 + digit;
      eat();
    }
  } else {
    return std::unexpected(error("invalid number"));
  }
  // A fraction or exponent decides the kind, and the value is then complete. For a plain integer
  // the returned number is blank and gets filled in below, so a default JsonNumber must not have
  // the floating kind.
  JsonNumber number = JSON_TRY(finish_number(positive, start));
  if (number.kind == JsonNumber::Kind::floating)
    return number;
  if (overflowed) {
    // Too long for 64 bits: the value is kept as a floating-point number.
    const std::string text(input_.substr(start, index_ - start));
    const double magnitude = std::strtod(text.c_str(), nullptr);
    if (std::isinf(magnitude))
      return std::unexpected(error("number out of range"));
    number.kind = JsonNumber::Kind::floating;
    number.floating_value = positive ? magnitude : -magnitude;
  } else if (positive) {
    number.kind = JsonNumber::Kind::unsigned_integer;
    number.unsigned_value = significand;
  } else if (significand == 0) {
    // An integer cannot hold the sign of "-0", so it is kept as a double. The integer readers
    // therefore refuse it as an invalid type, described as "floating point `-0.0`".
    number.kind = JsonNumber::Kind::floating;
    number.floating_value = -0.0;
  } else if (significand <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
    number.kind = JsonNumber::Kind::signed_integer;
    // The negation is done in unsigned arithmetic because the magnitude may be
    // 9223372036854775808, one more than a signed value can hold. That magnitude wraps to itself
    // and the cast turns it into the smallest int64.
    number.signed_value = static_cast<std::int64_t>(0 - significand);
  } else {
    number.kind = JsonNumber::Kind::floating;
    // Below the int64 range the number loses precision: -9223372036854775809 is held as the double
    // -9223372036854775808.
    number.floating_value = -static_cast<double>(significand);
  }
  return number;
}

// After the integer digits: an optional fraction and exponent make the number floating point.
JsonRead<JsonNumber> JsonReader::finish_number(bool positive, std::size_t start) {
  bool floating = false;
  if (peek() && *peek() == '.') {
    TRY_VOID(parse_decimal_part(start));
    floating = true;
  }
  if (peek() && (*peek() == 'e' || *peek() == 'E')) {
    TRY_VOID(parse_exponent_part(start));
    floating = true;
  }
  JsonNumber number;
  if (!floating)
    return number;
  number.kind = JsonNumber::Kind::floating;
  // strtod needs a terminated string, which a view into the input does not provide. The slice from
  // start has no minus sign, so the sign is applied to the result afterwards.
  const std::string text(input_.substr(start, index_ - start));
  const double magnitude = std::strtod(text.c_str(), nullptr);
  // A value such as 1e400 overflows to infinity and is refused. One too small for a double is not
  // an error and comes out as zero or nearly so.
  if (std::isinf(magnitude))
    return std::unexpected(error("number out of range"));
  number.floating_value = positive ? magnitude : -magnitude;
  return number;
}

JsonRead<void> JsonReader::ignore_decimal() {
  eat();
  bool digits = false;
  while (peek() && is_digit(*peek())) {
    eat();
    digits = true;
  }
  if (!digits)
    return std::unexpected(peek_error("invalid number"));
  if (peek() && (*peek() == 'e' || *peek() == 'E'))
    return ignore_exponent();
  return {};
}

JsonRead<void> JsonReader::ignore_exponent() {
  eat();
  if (peek() && (*peek() == '+' || *peek() == '-'))
    eat();
  // The offending byte, if there is one, is consumed first, so that the error column includes it.
  if (!peek() || !is_digit(*peek())) {
    if (peek())
      eat();
    return std::unexpected(error("invalid number"));
  }
  while (peek() && is_digit(*peek()))
    eat();
  return {};
}

// Checks a number's grammar without working out its value, so 1e400 passes here although
// parse_number refuses it. The cursor must be on the first digit, after any minus sign.
JsonRead<void> JsonReader::ignore_number() {
  const auto first = peek();
  if (first)
    eat();
  if (first && *first == '0') {
    if (peek() && is_digit(*peek()))
      return std::unexpected(peek_error("invalid number"));
  } else if (first && *first >= '1' && *first <= '9') {
    while (peek() && is_digit(*peek()))
      eat();
  } else {
    return std::unexpected(error("invalid number"));
  }
  if (peek() && *peek() == '.')
    return ignore_decimal();
  if (peek() && (*peek() == 'e' || *peek() == 'E'))
    return ignore_exponent();
  return {};
}

// Builds the error for a value of the wrong kind. A scalar is parsed to its end so that the
// message can show it, as in "invalid type: boolean `true`, expected a string", and the position
// falls behind it. If the scalar is itself malformed, its syntax error is returned instead. Arrays
// and objects are named without being entered.
JsonError JsonReader::peek_invalid_type(std::string_view expected) {
  const auto next = peek();
  JsonError failure;
  // At the end of the input the 0 matches no case and ends in "expected value".
  switch (next.value_or(0)) {
  case 'n':
    eat();
    if (auto ident = parse_ident("ull"); !ident)
      return ident.error();
    failure = invalid_type("null", expected);
    break;
  case 't':
    eat();
    if (auto ident = parse_ident("rue"); !ident)
      return ident.error();
    failure = invalid_type("boolean `true`", expected);
    break;
  case 'f':
    eat();
    if (auto ident = parse_ident("alse"); !ident)
      return ident.error();
    failure = invalid_type("boolean `false`", expected);
    break;
  case '-': {
    eat();
    auto number = parse_number(false);
    if (!number)
      return number.error();
    failure = invalid_type(number->describe(), expected);
    break;
  }
  case '0':
  case '1':
  case '2':
  case '3':
  case '4':
  case '5':
  case '6':
  case '7':
  case '8':
  case '9': {
    auto number = parse_number(true);
    if (!number)
      return number.error();
    failure = invalid_type(number->describe(), expected);
    break;
  }
  case '"': {
    eat();
    auto text = parse_string_body();
    if (!text)
      return text.error();
    failure = invalid_type(describe_string(*text), expected);
    break;
  }
  case '[':
    failure = invalid_type("sequence", expected);
    break;
  case '{':
    failure = invalid_type("map", expected);
    break;
  default:
    return peek_error("expected value");
  }
  // The message was built without a position, so it gets the cursor's: behind a scalar, but still
  // before an opening bracket.
  return fix(std::move(failure));
}

// ---------------------------------------------------------------- map and sequence access

JsonRead<std::optional<std::string>> JsonReader::next_key(bool& first) {
  auto next = peek_whitespace();
  if (!next)
    return std::unexpected(peek_error("EOF while parsing an object"));
  // The brace stays unread for end_map(), and an empty result tells the caller that the object has
  // no more keys.
  if (*next == '}')
    return std::optional<std::string>{};
  // The caller keeps first across calls, starting at true, so a comma is demanded before the
  // second key and later ones. In "{,", the comma is seen as a bad key.
  if (!first) {
    if (*next != ',')
      return std::unexpected(peek_error("expected `,` or `}`"));
    eat();
    next = peek_whitespace();
  }
  first = false;
  if (!next)
    return std::unexpected(peek_error("EOF while parsing a value"));
  // A brace at this point can only follow a comma, because the earlier test has already handled
  // one that closes the object properly.
  if (*next == '}')
    return std::unexpected(peek_error("trailing comma"));
  if (*next != '"')
    return std::unexpected(peek_error("key must be a string"));
  eat();
  return JSON_TRY(parse_string_body());
}

// Must run between a key and its value, since next_key() stops right after the key's closing
// quote.
JsonRead<void> JsonReader::object_colon() {
  const auto next = peek_whitespace();
  if (!next)
    return std::unexpected(peek_error("EOF while parsing an object"));
  if (*next != ':')
    return std::unexpected(peek_error("expected `:`"));
  eat();
  return {};
}

// True leaves the cursor on the element's first byte, and false leaves it on the closing bracket
// for end_seq(). As with next_key(), the caller owns first and starts it at true.
JsonRead<bool> JsonReader::next_element(bool& first) {
  auto next = peek_whitespace();
  if (!next)
    return std::unexpected(peek_error("EOF while parsing a list"));
  if (*next == ']')
    return false;
  if (!first) {
    if (*next != ',')
      return std::unexpected(peek_error("expected `,` or `]`"));
    eat();
    next = peek_whitespace();
  }
  first = false;
  if (!next)
    return std::unexpected(peek_error("EOF while parsing a value"));
  if (*next == ']')
    return std::unexpected(peek_error("trailing comma"));
  return true;
}

// Reached with more members still unread when a reader stops early, so anything but the closing
// brace is an error here.
JsonRead<void> JsonReader::end_map() {
  const auto next = peek_whitespace();
  if (!next)
    return std::unexpected(peek_error("EOF while parsing an object"));
  if (*next == '}') {
    eat();
    return {};
  }
  if (*next == ',')
    return std::unexpected(peek_error("trailing comma"));
  return std::unexpected(peek_error("trailing characters"));
}

JsonRead<void> JsonReader::end_seq() {
  const auto next = peek_whitespace();
  if (!next)
    return std::unexpected(peek_error("EOF while parsing a list"));
  if (*next == ']') {
    eat();
    return {};
  }
  // Looks past the comma to tell "[1,]", a trailing comma, from "[1,2]", where the reader took
  // fewer elements than the array holds.
  if (*next == ',') {
    eat();
    const auto after = peek_whitespace();
    if (after && *after == ']')
      return std::unexpected(peek_error("trailing comma"));
  }
  return std::unexpected(peek_error("trailing characters"));
}

// Whitespace may follow the finished value, but any other byte is refused.
JsonRead<void> JsonReader::end() {
  if (peek_whitespace())
    return std::unexpected(peek_error("trailing characters"));
  return {};
}

// ---------------------------------------------------------------- kind readers

JsonRead<std::string> JsonReader::read_string(std::string_view expected) {
  const auto next = peek_whitespace();
  if (!next)
    return std::unexpected(peek_error("EOF while parsing a value"));
  if (*next != '"')
    return std::unexpected(peek_invalid_type(expected));
  eat();
  return parse_string_body();
}

// Parses the number in full before judging it, so "-5" is reported as an invalid value and not as
// a syntax error. The range error is placed after the last digit.
JsonRead<std::uint64_t> JsonReader::read_unsigned(std::uint64_t max, std::string_view expected) {
  const auto next = peek_whitespace();
  if (!next)
    return std::unexpected(peek_error("EOF while parsing a value"));
  // Serves as a starting value; both branches that go on from here replace it.
  JsonRead<JsonNumber> number = json_fail("");
  if (*next == '-') {
    eat();
    number = parse_number(false);
  } else if (is_digit(*next)) {
    number = parse_number(true);
  } else {
    return std::unexpected(peek_invalid_type(expected));
  }
  if (!number)
    return std::unexpected(number.error());
  auto value = unsigned_from_number(*number, max, expected);
  if (!value)
    return std::unexpected(fix(value.error()));
  return value;
}

// Differs from read_unsigned in the conversion alone: the full int64 range is accepted, and
// 9223372036854775808 is an invalid value.
JsonRead<std::int64_t> JsonReader::read_i64() {
  const auto next = peek_whitespace();
  if (!next)
    return std::unexpected(peek_error("EOF while parsing a value"));
  JsonRead<JsonNumber> number = json_fail("");
  if (*next == '-') {
    eat();
    number = parse_number(false);
  } else if (is_digit(*next)) {
    number = parse_number(true);
  } else {
    return std::unexpected(peek_invalid_type("i64"));
  }
  if (!number)
    return std::unexpected(number.error());
  auto value = signed_from_number(*number, "i64");
  if (!value)
    return std::unexpected(fix(value.error()));
  return value;
}

JsonRead<bool> JsonReader::read_bool() {
  const auto next = peek_whitespace();
  if (!next)
    return std::unexpected(peek_error("EOF while parsing a value"));
  // The first letter decides. A word such as "tru1" then fails as a bad literal and not as a value
  // of the wrong type.
  if (*next == 't') {
    eat();
    TRY_VOID(parse_ident("rue"));
    return true;
  }
  if (*next == 'f') {
    eat();
    TRY_VOID(parse_ident("alse"));
    return false;
  }
  return std::unexpected(peek_invalid_type("a boolean"));
}

JsonRead<void> JsonReader::read_unit() {
  const auto next = peek_whitespace();
  if (!next)
    return std::unexpected(peek_error("EOF while parsing a value"));
  if (*next != 'n')
    return std::unexpected(peek_invalid_type("unit"));
  eat();
  return parse_ident("ull");
}

// True means that null was consumed. False leaves the value unread for the next reader, which also
// has to report the end of the input, since that gives false here too.
JsonRead<bool> JsonReader::read_option_null() {
  const auto next = peek_whitespace();
  if (next && *next == 'n') {
    eat();
    TRY_VOID(parse_ident("ull"));
    return true;
  }
  return false;
}

namespace {
// Compares byte for byte and returns the first match, so names that differ in case are different
// names.
std::optional<std::size_t> find_name(std::span<const std::string_view> names, std::string_view text) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == text)
      return i;
  }
  return std::nullopt;
}
} // namespace

// Yields the position in names, so a caller that switches on the result depends on the order of
// that list. An unknown text is reported after its closing quote, together with the allowed names.
JsonRead<std::size_t> JsonReader::read_variant_identifier(std::span<const std::string_view> names) {
  const auto next = peek_whitespace();
  if (!next)
    return std::unexpected(peek_error("EOF while parsing a value"));
  if (*next != '"')
    return std::unexpected(peek_invalid_type("variant identifier"));
  eat();
  const std::string text = JSON_TRY(parse_string_body());
  const auto index = find_name(names, text);
  if (!index)
    return std::unexpected(fix(unknown_variant(text, names)));
  return *index;
}

// The first handler takes the bare index, while the second is also given the reader and requires
// null as the content, as these variants carry no data.
JsonRead<std::size_t> JsonReader::read_variant(std::span<const std::string_view> names) {
  return read_tagged<std::size_t>(
      names, [](std::size_t index) -> JsonRead<std::size_t> { return index; },
      [](std::size_t index, JsonReader& reader) -> JsonRead<std::size_t> {
        if (auto unit = reader.read_unit(); !unit)
          return std::unexpected(unit.error());
        return index;
      });
}

// Builds the whole value by recursion, with enter_nested() limiting how deep it can go. Strings
// and numbers get the same checks as in the typed readers.
JsonRead<JsonValue> JsonReader::read_value() {
  const auto next = peek_whitespace();
  if (!next)
    return std::unexpected(peek_error("EOF while parsing a value"));
  JsonValue value;
  switch (*next) {
  case 'n':
    eat();
    TRY_VOID(parse_ident("ull"));
    return value;
  case 't':
  case 'f':
    eat();
    // next is a copy of the byte, so it still tells true from false after eat() has moved on.
    TRY_VOID(parse_ident(*next == 't' ? "rue" : "alse"));
    value.kind = JsonValue::Kind::boolean;
    value.boolean = *next == 't';
    return value;
  case '"':
    eat();
    value.kind = JsonValue::Kind::string;
    value.string = JSON_TRY(parse_string_body());
    return value;
  case '[': {
    // Runs before the bracket is consumed, so a recursion error points to the bracket that went
    // too deep.
    TRY_VOID(enter_nested());
    eat();
    value.kind = JsonValue::Kind::array;
    // Inside the lambda JSON_TRY returns from the lambda and not from read_value, so
    // leave_nested() below also runs when an element fails.
    JsonRead<void> items = [&]() -> JsonRead<void> {
      bool first = true;
      while (JSON_TRY(next_element(first)))
        value.items.push_back(JSON_TRY(read_value()));
      return {};
    }();
    leave_nested();
    auto closed = end_seq();
    // The element's error comes first, because after a failed element the result of end_seq()
    // merely follows from the cursor having stopped midway.
    if (!items)
      return std::unexpected(fix(items.error()));
    if (!closed)
      return std::unexpected(closed.error());
    return value;
  }
  case '{': {
    TRY_VOID(enter_nested());
    eat();
    value.kind = JsonValue::Kind::object;
    // The callback starts right after the key, so it has to take the colon before it reads the
    // value.
    JsonRead<void> members = for_each_member([&](std::string key) -> JsonRead<void> {
      TRY_VOID(object_colon());
      value.members.emplace_back(std::move(key), JSON_TRY(read_value()));
      return {};
    });
    leave_nested();
    auto closed = end_map();
    if (!members)
      return std::unexpected(fix(members.error()));
    if (!closed)
      return std::unexpected(closed.error());
    return value;
  }
  default:
    break;
  }
  if (*next == '-' || is_digit(*next)) {
    // The minus sign is consumed here because parse_number expects to start on a digit.
    const bool positive = *next != '-';
    if (!positive)
      eat();
    value.kind = JsonValue::Kind::number;
    value.number = JSON_TRY(parse_number(positive));
    return value;
  }
  return std::unexpected(peek_error("expected value"));
}

// Skips one value with an explicit stack of open brackets, so deep input cannot exhaust the call stack.
JsonRead<void> JsonReader::skip_value() {
  // Holds one byte for each bracket still open. For {"a":[1]} it grows to "{[" and shrinks back to
  // empty, which ends the skip. Strings and numbers on the way are checked for form but not
  // decoded.
  std::vector<char> open;
  while (true) {
    const auto next = peek_whitespace();
    if (!next)
      return std::unexpected(peek_error("EOF while parsing a value"));
    bool opened = false;
    switch (*next) {
    case 'n':
      eat();
      TRY_VOID(parse_ident("ull"));
      break;
    case 't':
      eat();
      TRY_VOID(parse_ident("rue"));
      break;
    case 'f':
      eat();
      TRY_VOID(parse_ident("alse"));
      break;
    case '-':
      eat();
      TRY_VOID(ignore_number());
      break;
    case '"':
      eat();
      TRY_VOID(ignore_string_body());
      break;
    case '[':
    case '{':
      eat();
      open.push_back(static_cast<char>(*next));
      opened = true;
      break;
    default:
      if (!is_digit(*next))
        return std::unexpected(peek_error("expected value"));
      TRY_VOID(ignore_number());
    }
    // After a scalar, or right after an opening bracket: close what can be closed.
    bool accept_comma = !opened;
    // With nothing open, the scalar just read was the whole value.
    if (open.empty())
      return {};
    char frame = open.back();
    while (true) {
      const auto after = peek_whitespace();
      if (!after) {
        return std::unexpected(peek_error(frame == '[' ? "EOF while parsing a list" : "EOF while parsing an object"));
      }
      // A comma counts after a finished value alone. In "[,1]" it falls through to the top of the
      // outer loop, which refuses it with "expected value".
      if (*after == ',' && accept_comma) {
        eat();
        break;
      }
      // The bracket must match the innermost open one, so "[1}" is refused.
      const bool closes = (*after == ']' && frame == '[') || (*after == '}' && frame == '{');
      if (!closes) {
        if (accept_comma) {
          return std::unexpected(peek_error(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`"));
        }
        // Right after an opening bracket, another byte starts the first element or key and is
        // judged by the code that follows.
        break;
      }
      eat();
      open.pop_back();
      if (open.empty())
        return {};
      frame = open.back();
      // The container just closed is itself a finished value of the one around it, so a comma may
      // come next.
      accept_comma = true;
    }
    // Takes the key and its colon here, so that the outer loop begins at a value in objects and
    // arrays alike. After a comma this also refuses a closing brace, with "key must be a string".
    if (frame == '{') {
      const auto key = peek_whitespace();
      if (!key)
        return std::unexpected(peek_error("EOF while parsing an object"));
      if (*key != '"')
        return std::unexpected(peek_error("key must be a string"));
      eat();
      TRY_VOID(ignore_string_body());
      const auto colon = peek_whitespace();
      if (!colon)
        return std::unexpected(peek_error("EOF while parsing an object"));
      if (*colon != ':')
        return std::unexpected(peek_error("expected `:`"));
      eat();
    }
  }
}

// Runs a full read_value() and drops the result, so number range, surrogate pairs, UTF-8 and
// nesting depth count as syntax here, unlike in skip_value().
Result<void> check_json_syntax(std::string_view bytes) {
  auto value = parse_json(bytes, [](JsonReader& reader) { return reader.read_value(); });
  if (!value)
    return std::unexpected(value.error());
  return {};
}

} // namespace tessaline
