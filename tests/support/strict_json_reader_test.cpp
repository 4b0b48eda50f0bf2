/*
 * Checks the strict JSON reader with tables that pair a document with its verdict, either ok or
 * the exact error text with line and column. The first tests judge bare syntax, with Python as a
 * second opinion on validity. The next ones read declared records in their object and array forms,
 * and the last ones cover single kinds such as integers, booleans, variants and buffered values.
 * Typed reads go through parse_json, which takes a document and a kind, a callable that reads one
 * value from a JsonReader.
 */
#include "support/strict_json_reader.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/json_record.hpp"
#include "support/json_value.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline {
namespace {

// Folds a result into one string, so that a single comparison covers success, wording and
// position.
std::string verdict(const Result<void>& result) { return result ? "ok" : result.error().message; }

// The value that was read is dropped here; tests that care about it compare it themselves.
template <typename T> std::string verdict(const Result<T>& result) { return result ? "ok" : result.error().message; }

struct SyntaxCase {
  std::string document;
  std::string expected;            // "ok" or the full message
  // A reason given here takes the document out of the comparison with Python; the reader's own
  // verdict on it is still checked.
  const char* python_differs = ""; // why Python's json module judges this document otherwise, if it does
};

// nested(2) gives [[]]. The table uses it at the edge of the depth limit: 127 levels pass, and the
// 128th bracket is refused, hence column 128.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Both syntax tests share this table. It is static, so the Python test can keep pointers to its
// cases.
const std::vector<SyntaxCase>& syntax_cases() {
  static const std::vector<SyntaxCase> cases = {
      {"{}", "ok"},
      {"[]", "ok"},
      {" null ", "ok"},
      {"\t\r\n true", "ok"},
      {R"({"a":[1,-2,3.5e-3,-0,18446744073709551616],"b":{"c":"\u00e9\ud83d\ude00\n"}})", "ok"},
      {R"({"a":1,"a":2})", "ok"},
      {"\"caf\xC3\xA9\"", "ok"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"'a'", "expected value at line 1 column 1"},
      {"NaN", "expected value at line 1 column 1"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"{\n  \"a\": tru\n}", "expected ident at line 3 column 0"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
      {R"({"a")", "EOF while parsing an object at line 1 column 4"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {R"("\q")", "invalid escape at line 1 column 3"},
      {R"("\u12x4")", "invalid escape at line 1 column 6"},
      {R"("\u12")", "EOF while parsing a string at line 1 column 6"},
      {R"("\ud800")", "unexpected end of hex escape at line 1 column 8", "Python keeps lone surrogates"},
      {R"("\ud800\n")", "unexpected end of hex escape at line 1 column 9", "Python keeps lone surrogates"},
      {R"("\udc00")", "lone leading surrogate in hex escape at line 1 column 7", "Python keeps lone surrogates"},
      {R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 13", "Python keeps lone surrogates"},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xC0\x80\"", "invalid unicode code point at line 1 column 4"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 5"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {"+1", "expected value at line 1 column 1"},
      {"1e400", "number out of range at line 1 column 5", "Python reads it as infinity"},
      {"[1] x", "trailing characters at line 1 column 5"},
      {R"({"a":1}{"b":2})", "trailing characters at line 1 column 8"},
      {nested(127), "ok"},
      {nested(128), "recursion limit exceeded at line 1 column 128", "Python nests far deeper"},
  };
  return cases;
}

TEST(StrictJsonSyntax, EveryDocumentOfTheTableGetsItsExactVerdict) {
  for (const auto& c : syntax_cases()) {
    EXPECT_EQ(verdict(check_json_syntax(c.document)), c.expected) << "document: " << c.document;
  }
}

// Python's json module is an independent judge of which documents are JSON at all.
TEST(StrictJsonSyntax, PythonAgreesOnWhichDocumentsAreValid) {
  const testing::ScratchFolder scratch;
  const auto& folder = scratch.path();
  std::string command = "python3 " TESSALINE_FIXTURES_DIR "/json/syntax_verdicts.py";
  // Holds the cases sent to Python, in the order of the command's arguments, which is how the
  // answers are matched to them.
  std::vector<const SyntaxCase*> compared;
  for (const auto& c : syntax_cases()) {
    if (*c.python_differs != '\0')
      continue;
    // The number of cases collected so far names the file, so 0.json belongs to compared[0] even
    // when the table skips cases in between.
    const auto path = folder / (std::to_string(compared.size()) + ".json");
    // The temporary stream closes at the end of this statement, so the file is complete before
    // Python starts. Binary mode keeps control characters and broken UTF-8 as they are.
    std::ofstream(path, std::ios::binary) << c.document;
    command += " " + path.string();
    compared.push_back(&c);
  }
  // One Python process judges all the files, which spares a start of the interpreter per document.
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
    output += buffer;
  // pclose returns the exit status of the command; a failed script would leave verdicts that mean
  // nothing.
  ASSERT_EQ(::pclose(pipe), 0);

  std::vector<std::string> verdicts;
  // Cuts the output into lines without their newline: for a first line "valid" the newline is at
  // 5, and the next line starts at 6.
  for (std::size_t start = 0; start < output.size();) {
    const auto end = output.find('\n', start);
    verdicts.push_back(output.substr(start, end - start));
    start = end + 1;
  }
  // The verdicts are matched by position, so a missing or extra line must stop the test before the
  // loop indexes both lists.
  ASSERT_EQ(verdicts.size(), compared.size());
  for (std::size_t i = 0; i < compared.size(); ++i) {
    // Our side comes from the table, not from a new call of the reader; the test above ties the
    // two together. Only validity is compared, since Python words its errors in its own way.
    const bool ours = compared[i]->expected == "ok";
    EXPECT_EQ(verdicts[i] == "valid", ours) << "document: " << compared[i]->document;
  }
}

// ---------------------------------------------------------------- declared records

struct Sample {
  std::uint32_t id = 0;
  std::string name;
  // May be absent or null in an object; in the array form its place still has to be filled, with
  // null if need be.
  std::optional<std::uint64_t> size;
  std::vector<std::string> tags;
  // Lets a test compare a whole record at once, including the order and repeats of the tags.
  bool operator==(const Sample&) const = default;
};

// The order of the field list is also the order of the array form: [1,"a",null,["x"]] gives id,
// name, size and tags. The two strings before it supply the "expected" part of the errors, the
// first for a value of the wrong type, the second for an array of the wrong length.
const JsonRecord<Sample>& sample_record(UnknownFields unknown) {
  static const auto make = [](UnknownFields mode) {
    return JsonRecord<Sample>{"struct Sample",
                              "struct Sample with 4 elements",
                              mode,
                              {json_field("id", &Sample::id, read_json_u32),
                               json_field("name", &Sample::name, read_json_string),
                               json_optional_field("size", &Sample::size, read_json_u64),
                               json_field("tags", &Sample::tags, list_of(read_json_string))}};
  };
  // Each record is built once, on the first call, and handed out by reference.
  static const JsonRecord<Sample> refusing = make(UnknownFields::refuse);
  static const JsonRecord<Sample> skipping = make(UnknownFields::skip);
  return unknown == UnknownFields::refuse ? refusing : skipping;
}

struct RecordCase {
  std::string document;
  std::string expected;
  // A case that names no mode refuses unknown keys.
  UnknownFields unknown = UnknownFields::refuse;
};

// A missing field is reported at the closing brace, and the first one in declared order is named:
// {"id":1,"tags":[]} lacks name at column 18. A declared key that comes twice is refused at the
// closing quote of its second use, column 12 in {"id":1,"id":1}, even where unknown keys are
// skipped. An array has to fill each place, so [1,"a"] fails with length 2 although the next
// field, size, is optional.
TEST(StrictJsonRecord, ObjectAndArrayFormsFollowTheSharedRules) {
  // The message lists the accepted keys in declared order, optional ones included.
  const std::string names = "one of `id`, `name`, `size`, `tags`";
  // A scalar of the wrong type is reported after its last byte, a list or map before its opening
  // bracket: {"id":"1"} gives column 9, {"id":[1]} gives 6. An integer beyond 64 bits turns into a
  // floating point value, so a size of 18446744073709551616 fails on its type and not on its
  // range. The value of a skipped key must still be valid JSON, though [1,] is worded there as an
  // expected value and not as a trailing comma.
  const std::vector<RecordCase> cases = {
      {R"({"id":1,"name":"a","tags":[]})", "ok"},
      {R"( { "tags" : ["x"] , "size" : null , "name" : "a" , "id" : 1 } )", "ok"},
      {R"([1,"a",null,["x"]])", "ok"},
      {R"([1,"a"])", "invalid length 2, expected struct Sample with 4 elements at line 1 column 7"},
      {"[]", "invalid length 0, expected struct Sample with 4 elements at line 1 column 2"},
      {R"([1,"a",null,[],5])", "trailing characters at line 1 column 16"},
      {R"([1,"a",null,[],])", "trailing comma at line 1 column 16"},
      {R"([1,"a",null,[])", "EOF while parsing a list at line 1 column 14"},
      {"{}", "missing field `id` at line 1 column 2"},
      {"{ }  ", "missing field `id` at line 1 column 3"},
      {R"({"id":1,"tags":[]})", "missing field `name` at line 1 column 18"},
      {R"({"id":1,"id":1})", "duplicate field `id` at line 1 column 12"},
      {R"({"ID":1})", "unknown field `ID`, expected " + names + " at line 1 column 5"},
      {R"({"x"})", "unknown field `x`, expected " + names + " at line 1 column 5"},
      {R"({"id":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 8"},
      {R"({"id":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 16"},
      {R"({"id":1.0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 9"},
      {R"({"id":"1"})", "invalid type: string \"1\", expected u32 at line 1 column 9"},
      {R"({"id":[1]})", "invalid type: sequence, expected u32 at line 1 column 6"},
      {R"({"id":1,"name":"a","tags":{}})", "invalid type: map, expected a sequence at line 1 column 26"},
      {R"({"id":1,"name":"a","tags":["a",1]})", "invalid type: integer `1`, expected a string at line 1 column 32"},
      {R"({"id":1,"name":"a","size":18446744073709551616,"tags":[]})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 46"},
      {R"({"id":1,"name":"a\"\\","size":nul)", "EOF while parsing a value at line 1 column 33"},
      {R"({"id":1,"name":"a\"\\","size":nul})", "expected ident at line 1 column 34"},
      {R"("x")", "invalid type: string \"x\", expected struct Sample at line 1 column 3"},
      {"5", "invalid type: integer `5`, expected struct Sample at line 1 column 1"},
      {"null", "invalid type: null, expected struct Sample at line 1 column 4"},
      {"x", "expected value at line 1 column 1"},
      {R"({"id":1,"name":"a","tags":[],"note":{"deep":[1,{"x":null}]}})", "ok", UnknownFields::skip},
      {R"({"id":1,"name":"a","tags":[],"note":[1,]})", "expected value at line 1 column 40", UnknownFields::skip},
      {R"({"id":1,"name":"a","tags":[],"note":"\q"})", "invalid escape at line 1 column 39", UnknownFields::skip},
      {R"({"id":1,"id":2,"name":"a","tags":[]})", "duplicate field `id` at line 1 column 12", UnknownFields::skip},
  };
  for (const auto& c : cases) {
    // record_kind wraps the declared record as a kind, so a record is read by the same entry point
    // as a plain number.
    const auto result = parse_json(c.document, record_kind(sample_record(c.unknown)));
    EXPECT_EQ(verdict(result), c.expected) << "document: " << c.document;
  }
}

TEST(StrictJsonRecord, ObjectArrayAndSkippedKeysReadTheSameValues) {
  // The tags repeat a value on purpose: a list keeps its order and its duplicates.
  const Sample expected{7, "n\u00e9\n", 42, {"a", "a", "b"}};
  for (const std::string document :
       {R"({"name":"n\u00e9\n","tags":["a","a","b"],"size":42,"id":7})", R"([7,"n\u00e9\n",42,["a","a","b"]])"}) {
    auto result = parse_json(document, record_kind(sample_record(UnknownFields::refuse)));
    // A failed read has no value, so the test has to stop before the comparison dereferences it.
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(*result, expected);
  }
  // An unknown key with a nested value comes first and another comes last, so the reader must land
  // exactly behind a skipped value to find the known keys.
  auto skipped = parse_json(R"({"x":{"y":[true,false,null,"s",-1.5e3]},"id":7,"name":"n\u00e9\n","size":42,)"
                            R"("tags":["a","a","b"],"X":0})",
                            record_kind(sample_record(UnknownFields::skip)));
  ASSERT_TRUE(skipped) << skipped.error().message;
  EXPECT_EQ(*skipped, expected);
}

// A record that lets a short array default its optional tail still needs every required field before it.
TEST(StrictJsonRecord, AShortArrayMayLeaveOnlyOptionalTrailingFieldsOut) {
  struct Tail {
    std::uint32_t id = 0;
    std::optional<std::string> note;
    std::uint32_t count = 9;
  };
  // json_field makes a required field. Clearing the flag lets a plain member be left out, and it
  // then keeps its initial value, 9, instead of becoming an empty optional.
  JsonField<Tail> count = json_field("count", &Tail::count, read_json_u32);
  count.required = false;
  const JsonRecord<Tail> record{
      "struct Tail",
      "struct Tail with 3 elements",
      UnknownFields::refuse,
      {json_field("id", &Tail::id, read_json_u32), json_optional_field("note", &Tail::note, read_json_string), count},
      ShortArrays::default_optional_tail};
  // [4] fills id and leaves the other two out: note stays unset and count stays 9.
  const auto one = parse_json("[4]", record_kind(record));
  ASSERT_TRUE(one) << one.error().message;
  EXPECT_EQ(one->id, 4u);
  EXPECT_FALSE(one->note);
  EXPECT_EQ(one->count, 9u);
  const auto two = parse_json(R"([4,"n"])", record_kind(record));
  ASSERT_TRUE(two) << two.error().message;
  EXPECT_EQ(two->note, "n");
  EXPECT_EQ(two->count, 9u);
  // The option covers the optional tail, not id, so an empty array still fails with its length, 0.
  EXPECT_EQ(parse_json("[]", record_kind(record)).error().message,
            "invalid length 0, expected struct Tail with 3 elements at line 1 column 2");
  // Too many elements are refused as before: the fourth one, 2, sits at column 11.
  EXPECT_EQ(parse_json("[4,null,1,2]", record_kind(record)).error().message, "trailing characters at line 1 column 11");
}

// ---------------------------------------------------------------- kinds

TEST(StrictJsonKinds, IntegerKindsKeepTheirRanges) {
  struct Case {
    std::string document;
    // What each kind makes of the document: the number as it prints, or the full error.
    std::string u8, u32, u64, i64;
  };
  // The values sit on the edges of the ranges: 255 fits u8 and 256 does not, and
  // 9223372036854775808 is one too many for i64 but fits u64. The form counts as well as the size:
  // -0 and 1e2 are floating point values, so even i64 refuses them by type.
  const std::vector<Case> cases = {
      {"255", "255", "255", "255", "255"},
      {"256", "invalid value: integer `256`, expected u8 at line 1 column 3", "256", "256", "256"},
      {"4294967295", "invalid value: integer `4294967295`, expected u8 at line 1 column 10", "4294967295", "4294967295",
       "4294967295"},
      {"18446744073709551615", "invalid value: integer `18446744073709551615`, expected u8 at line 1 column 20",
       "invalid value: integer `18446744073709551615`, expected u32 at line 1 column 20", "18446744073709551615",
       "invalid value: integer `18446744073709551615`, expected i64 at line 1 column 20"},
      {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected u8 at line 1 column 19",
       "invalid value: integer `9223372036854775808`, expected u32 at line 1 column 19", "9223372036854775808",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19"},
      {"-9223372036854775808", "invalid value: integer `-9223372036854775808`, expected u8 at line 1 column 20",
       "invalid value: integer `-9223372036854775808`, expected u32 at line 1 column 20",
       "invalid value: integer `-9223372036854775808`, expected u64 at line 1 column 20", "-9223372036854775808"},
      {"-0", "invalid type: floating point `-0.0`, expected u8 at line 1 column 2",
       "invalid type: floating point `-0.0`, expected u32 at line 1 column 2",
       "invalid type: floating point `-0.0`, expected u64 at line 1 column 2",
       "invalid type: floating point `-0.0`, expected i64 at line 1 column 2"},
      {"1e2", "invalid type: floating point `100.0`, expected u8 at line 1 column 3",
       "invalid type: floating point `100.0`, expected u32 at line 1 column 3",
       "invalid type: floating point `100.0`, expected u64 at line 1 column 3",
       "invalid type: floating point `100.0`, expected i64 at line 1 column 3"},
      {"true", "invalid type: boolean `true`, expected u8 at line 1 column 4",
       "invalid type: boolean `true`, expected u32 at line 1 column 4",
       "invalid type: boolean `true`, expected u64 at line 1 column 4",
       "invalid type: boolean `true`, expected i64 at line 1 column 4"},
  };
  // Works for all four integer types. to_string promotes a u8 to int, so it prints digits and not
  // a character.
  const auto show = [](auto result) { return result ? std::to_string(*result) : result.error().message; };
  for (const auto& c : cases) {
    EXPECT_EQ(show(parse_json(c.document, read_json_u8)), c.u8) << c.document;
    EXPECT_EQ(show(parse_json(c.document, read_json_u32)), c.u32) << c.document;
    EXPECT_EQ(show(parse_json(c.document, read_json_u64)), c.u64) << c.document;
    EXPECT_EQ(show(parse_json(c.document, read_json_i64)), c.i64) << c.document;
  }
}

TEST(StrictJsonKinds, FlagsTextsAndOptionals) {
  // The first letter settles which literal is expected, so fals is a value cut short, and trux
  // fails at its x, column 4.
  const std::vector<std::pair<std::string, std::string>> flags = {
      {"true", "ok"},
      {"fals", "EOF while parsing a value at line 1 column 4"},
      {"trux", "expected ident at line 1 column 4"},
      {"1", "invalid type: integer `1`, expected a boolean at line 1 column 1"},
      {"\"true\"", "invalid type: string \"true\", expected a boolean at line 1 column 6"},
  };
  for (const auto& [document, expected] : flags)
    EXPECT_EQ(verdict(parse_json(document, read_json_bool)), expected);

  // A path is read from a string as well, but its error asks for a "path string".
  EXPECT_EQ(verdict(parse_json("1", read_json_path)),
            "invalid type: integer `1`, expected path string at line 1 column 1");
  // The refused string is quoted back with its quotes and backslashes escaped again, so the
  // message shows it as the document wrote it.
  EXPECT_EQ(verdict(parse_json(R"("a\"b\\")", read_json_u32)),
            "invalid type: string \"a\\\"b\\\\\", expected u32 at line 1 column 8");

  // optional_of adds null to what a kind accepts and leaves the rest to that kind. A leading n
  // commits it to null, so nulx fails as a broken literal and not as a wrong u32, while -7 gets
  // the error of u32 itself.
  const auto optional_u32 = optional_of(read_json_u32);
  EXPECT_EQ(parse_json(" null ", optional_u32).value(), std::optional<std::uint32_t>());
  EXPECT_EQ(parse_json("7", optional_u32).value(), std::optional<std::uint32_t>(7));
  EXPECT_EQ(verdict(parse_json("nulx", optional_u32)), "expected ident at line 1 column 4");
  EXPECT_EQ(verdict(parse_json("-7", optional_u32)), "invalid value: integer `-7`, expected u32 at line 1 column 2");
}

// A variant is read as its index in the list of names, so "portable" gives 1. It may stand as a
// bare string or as an object with that one key and null as its value. Names are matched by case,
// and a second key is refused.
TEST(StrictJsonKinds, VariantsByNameOrSingleMemberObject) {
  static constexpr std::string_view names[] = {"installer", "portable"};
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"("portable")", "1"},
      {R"({"portable":null})", "1"},
      {R"( { "installer" : null } )", "0"},
      {R"("Portable")", "unknown variant `Portable`, expected `installer` or `portable` at line 1 column 10"},
      {R"({"x":null})", "unknown variant `x`, expected `installer` or `portable` at line 1 column 4"},
      {"{}", "expected value at line 1 column 2"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{1:null}", "key must be a string at line 1 column 2"},
      {R"({"portable"})", "expected `:` at line 1 column 12"},
      {R"({"portable":1})", "invalid type: integer `1`, expected unit at line 1 column 13"},
      {R"({"portable":null,"x":null})", "expected value at line 1 column 16"},
      {R"({"portable":null)", "EOF while parsing an object at line 1 column 16"},
      {"null", "expected value at line 1 column 1"},
      {"[\"portable\"]", "expected value at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& [document, expected] : cases) {
    // read_variant needs the names as well as the reader, so a lambda turns it into a kind.
    auto result = parse_json(document, [](JsonReader& reader) { return reader.read_variant(names); });
    EXPECT_EQ(result ? std::to_string(*result) : result.error().message, expected) << document;
  }
  // From three names on the message says "one of" and lists them; with two it joins them by "or".
  static constexpr std::string_view three[] = {"a", "b", "c"};
  EXPECT_EQ(verdict(parse_json(R"("d")", [](JsonReader& reader) { return reader.read_variant(three); })),
            "unknown variant `d`, expected one of `a`, `b`, `c` at line 1 column 3");
}

// An enumeration whose second variant carries a record, read in both of its forms.
struct Command {
  // The index into the names of read_command: 0 for Rescan, 1 for Select.
  std::size_t variant = 0;
  // Filled by Select alone; Rescan leaves it empty.
  std::string id;
};
struct SelectBody {
  std::string id;
};

// read_tagged finds the name and then calls one of two functions: the first for a bare string,
// which has no value, the second for an object, whose value is still to be read from the inner
// reader. The index passed to both is the position in names, so the order of the names and the
// tests on the index must change together.
JsonRead<Command> read_command(JsonReader& reader) {
  static constexpr std::string_view names[] = {"Rescan", "Select"};
  static const JsonRecord<SelectBody> select{"struct variant Command::Select",
                                             "struct variant Command::Select with 1 element",
                                             UnknownFields::refuse,
                                             {json_field("id", &SelectBody::id, read_json_string)}};
  return reader.read_tagged<Command>(
      names,
      [](std::size_t index) -> JsonRead<Command> {
        if (index == 1)
          return std::unexpected(invalid_type("unit variant", "struct variant"));
        return Command{index, {}};
      },
      [](std::size_t index, JsonReader& inner) -> JsonRead<Command> {
        if (index == 0) {
          // Rescan carries nothing, so its value must be null; {"Rescan":1} fails here.
          if (auto unit = inner.read_unit(); !unit)
            return std::unexpected(unit.error());
          return Command{0, {}};
        }
        // The body is an ordinary record, so {"id":"y"} and ["y"] both do.
        auto body = read_record(inner, select);
        if (!body)
          return std::unexpected(body.error());
        return Command{1, body->id};
      });
}

TEST(StrictJsonKinds, TaggedVariantsCarryTheirValues) {
  // A result is written as index, slash and id: "1/x" is Select with id x, and "0/" is Rescan.
  // Errors inside the body keep their place in the whole document, so the missing id of
  // {"Select":{}} is reported at column 12.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"("Rescan")", "0/"},
      {R"({"Rescan":null})", "0/"},
      {R"( { "Select" : { "id" : "x" } } )", "1/x"},
      {R"({"Select":["y"]})", "1/y"},
      {R"("Select")", "invalid type: unit variant, expected struct variant at line 1 column 8"},
      {R"({"Select":{}})", "missing field `id` at line 1 column 12"},
      {R"({"Select":{"id":"x"},"x":1})", "expected value at line 1 column 20"},
      {R"({"Select":{"id":"x","ID":1}})", "unknown field `ID`, expected `id` at line 1 column 24"},
      {R"({"Rescan":1})", "invalid type: integer `1`, expected unit at line 1 column 11"},
      {R"("rescan")", "unknown variant `rescan`, expected `Rescan` or `Select` at line 1 column 8"},
  };
  for (const auto& [document, expected] : cases) {
    auto result = parse_json(document, read_command);
    EXPECT_EQ(result ? std::to_string(result->variant) + "/" + result->id : result.error().message, expected)
        << document;
  }
}

// A buffered object keeps its members as a list of pairs and not as a map, so the key b appears
// twice, first and last, with both values.
TEST(StrictJsonKinds, BufferedValuesKeepOrderAndRepeatedMembers) {
  auto value =
      parse_json(R"({"b":[1,-2,2.5,"s",true,null],"a":{},"b":0})", [](JsonReader& r) { return r.read_value(); });
  ASSERT_TRUE(value) << value.error().message;
  ASSERT_EQ(value->members.size(), 3u);
  EXPECT_EQ(value->members[0].first, "b");
  EXPECT_EQ(value->members[2].first, "b");
  const auto& items = value->members[0].second.items;
  // The size is checked first because the list is compared item by item; describe gives the same
  // wording that type errors use.
  ASSERT_EQ(items.size(), 6u);
  std::vector<std::string> described;
  for (const auto& item : items)
    described.push_back(item.describe());
  EXPECT_EQ(described, (std::vector<std::string>{"integer `1`", "integer `-2`", "floating point `2.5`", "string \"s\"",
                                                 "boolean `true`", "null"}));
  EXPECT_EQ(value->members[1].second.describe(), "map");
  EXPECT_EQ(value->describe(), "map");
}

// The limit of 127 levels holds for check_json_syntax, not for skip_value: 100000 open brackets
// would exhaust the stack if each level were a call.
TEST(StrictJsonKinds, SkippingHasNoNestingLimitAndNoRecursion) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  JsonReader reader(deep);
  EXPECT_TRUE(reader.skip_value());
  // The reader has to stand behind the last of the 200000 bytes, which shows that the closing
  // brackets were matched and not just passed over.
  EXPECT_TRUE(reader.end());
}

} // namespace
} // namespace tessaline
