/*
 * Turns script text, one JSON object per line, into the typed steps a session runs, and builds the
 * default script from the same parts. Each line is dispatched on its op, checked for unknown keys
 * and appended as one or more steps. The pen tick counter belongs to the outermost function and is
 * passed down by reference, so ticks run on from one line to the next. Errors travel back as
 * results, and the line number is added at the top.
 */
#include "tools/ipad-sim/sim_script.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <sstream>

#include "support/hex.hpp"
#include "tools/ipad-sim/device_info_json.hpp"

namespace tessaline::ipad_sim {
namespace {

using nlohmann::json;
using protocol::EventType;

constexpr std::uint8_t pencil = pencil_touch_kind;
constexpr std::uint8_t hovering = pencil_touch_kind | hover_flag;

// Altitude and azimuth values are exact in half precision, so what the receiver decodes equals what is written.
const std::vector<std::vector<PenRecord>>& stroke_batches() {
  // The last column is the tick, a placeholder that stroke_steps overwrites. The table is built
  // once, on first use, and shared by later calls.
  static const std::vector<std::vector<PenRecord>> batches = {
      {
          {EventType::HoverEnter, pencil, 0, 0.40f, 0.45f, 0.0f, 0.875f, 0.5f, 0},
          {EventType::Move, hovering, 0, 0.41f, 0.45f, 0.0f, 0.875f, 0.5f, 0},
      },
      {
          {EventType::TipDown, pencil, 0, 0.42f, 0.46f, 0.25f, 0.875f, 0.5f, 0},
          {EventType::Move, pencil, 0, 0.44f, 0.47f, 0.40f, 0.8125f, 0.625f, 0},
          {EventType::Move, pencil, 0, 0.46f, 0.48f, 0.55f, 0.75f, 0.75f, 0},
          {EventType::Move, pencil, 0, 0.48f, 0.49f, 0.70f, 0.6875f, 0.875f, 0},
      },
      {
          {EventType::Move, pencil, 0, 0.50f, 0.50f, 0.50f, 0.75f, 0.875f, 0},
          {EventType::Move, pencil, 0, 0.52f, 0.51f, 0.30f, 0.8125f, 0.75f, 0},
          {EventType::TipUp, pencil, 0, 0.53f, 0.51f, 0.0f, 0.875f, 0.75f, 0},
          {EventType::HoverExit, pencil, 0, 0.53f, 0.51f, 0.0f, 0.875f, 0.75f, 0},
      },
  };
  return batches;
}

// The stroke as Events steps, ticks counted on from `next_tick`.
std::vector<step::Events> stroke_steps(std::uint32_t& next_tick) {
  std::vector<step::Events> steps;
  for (const auto& batch : stroke_batches()) {
    // This is a copy, so numbering the records leaves the shared table alone.
    step::Events events{batch};
    // Starting from 1, the three batches get ticks 1 to 2, 3 to 6 and 7 to 10, and next_tick is
    // left at 11 for whatever follows.
    for (PenRecord& record : events.records)
      record.tick = next_tick++;
    steps.push_back(std::move(events));
  }
  return steps;
}

// In place: g++ 12 warns of an uninitialised vector when a temporary variant is moved into the list.
template <typename Step> void add(std::vector<ScriptStep>& steps, Step value) {
  steps.emplace_back(std::in_place_type<Step>, std::move(value));
}

Result<void> only_keys(const json& object, std::initializer_list<std::string_view> allowed) {
  // A misspelt key thus fails the script instead of quietly leaving a default in force. The value
  // must already be known to be an object.
  for (const auto& [key, value] : object.items()) {
    if (std::find(allowed.begin(), allowed.end(), key) == allowed.end())
      return fail("unknown key '{}'", key);
  }
  return {};
}

Result<double> number_field(const json& object, const char* key, double fallback) {
  if (!object.contains(key))
    return fallback;
  // A key that is present must hold a number: an explicit null is an error, not a request for the
  // fallback.
  const json& value = object.at(key);
  if (!value.is_number())
    return fail("'{}' must be a number", key);
  return value.get<double>();
}

Result<std::uint64_t> unsigned_field(const json& object, const char* key, std::uint64_t fallback, std::uint64_t max) {
  if (!object.contains(key))
    return fallback;
  const json& value = object.at(key);
  // The parser marks only integers without a minus sign as unsigned, so -1 and 5.0 are both
  // refused. The type is tested first, so the conversion runs only on a value that fits it. The
  // fallback is not held against max.
  if (!value.is_number_unsigned() || value.get<std::uint64_t>() > max)
    return fail("'{}' must be an integer from 0 to {}", key, max);
  return value.get<std::uint64_t>();
}

Result<std::chrono::milliseconds> millis_field(const json& object, const char* key,
                                               std::chrono::milliseconds fallback) {
  // The cap is one hour in milliseconds. The fallback has to be zero or more, since it passes
  // through an unsigned type.
  auto value = TRY(unsigned_field(object, key, static_cast<std::uint64_t>(fallback.count()), 3'600'000));
  return std::chrono::milliseconds(static_cast<std::int64_t>(value));
}

Result<EventType> event_type_field(const json& record) {
  if (!record.contains("type"))
    return fail("an event needs a 'type'");
  const json& value = record.at("type");
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= 255)
    return static_cast<EventType>(value.get<std::uint64_t>()); // out-of-range types are for testing the receiver
  if (value.is_string()) {
    // Names are looked up only among types 0 to 11; any other byte value has to be given as a
    // number.
    for (int index = 0; index <= 11; ++index) {
      const auto type = static_cast<EventType>(index);
      if (protocol::event_type_name(type) == value.get<std::string>())
        return type;
    }
  }
  return fail("unknown event type {}", value.dump());
}

Result<PenRecord> parse_record(const json& record, std::uint32_t& next_tick) {
  if (!record.is_object())
    return fail("an event must be an object");
  TRY_VOID(only_keys(record, {"type", "flags", "touchFlags", "x", "y", "force", "altitude", "azimuth", "tick"}));
  PenRecord out;
  out.type = TRY(event_type_field(record));
  // An event without flags counts as the Pencil, not as a finger.
  out.flags = static_cast<std::uint8_t>(TRY(unsigned_field(record, "flags", pencil_touch_kind, 255)));
  out.touch_flags = static_cast<std::uint8_t>(TRY(unsigned_field(record, "touchFlags", 0, 255)));
  out.x = static_cast<float>(TRY(number_field(record, "x", 0)));
  out.y = static_cast<float>(TRY(number_field(record, "y", 0)));
  out.force = static_cast<float>(TRY(number_field(record, "force", 0)));
  out.altitude = static_cast<float>(TRY(number_field(record, "altitude", 0)));
  out.azimuth = static_cast<float>(TRY(number_field(record, "azimuth", 0)));
  out.tick = static_cast<std::uint32_t>(TRY(unsigned_field(record, "tick", next_tick, 0xFFFF'FFFFu)));
  // A given tick also moves the counter: after an event with tick 50, the next one without a tick
  // gets 51. After 0xFFFFFFFF it wraps to 0.
  next_tick = out.tick + 1;
  return out;
}

Result<protocol::ControlKind> kind_field(const json& object) {
  if (!object.contains("kind") || !object.at("kind").is_string())
    return fail("'await' needs a 'kind' name");
  const auto name = object.at("kind").get<std::string>();
  // The result is dereferenced unchecked, so this range must stay within the bytes that
  // control_kind_from_byte knows.
  for (std::uint8_t value = 1; value <= 15; ++value) {
    const auto kind = *protocol::control_kind_from_byte(value);
    if (protocol::control_kind_name(kind) == name)
      return kind;
  }
  return fail("unknown kind '{}'", name);
}

// One line into one or more steps.
Result<void> parse_line(const json& line, std::vector<ScriptStep>& steps, std::uint32_t& next_tick) {
  // The tests run left to right, so contains is asked only of an object and op is read only once
  // it is known to be a string.
  if (!line.is_object() || !line.contains("op") || !line.at("op").is_string())
    return fail("a step must be an object with an 'op'");
  const auto op = line.at("op").get<std::string>();
  if (op == "deviceInfo") {
    TRY_VOID(only_keys(line, {"op", "info", "text"}));
    if (line.contains("info") && line.contains("text"))
      return fail("'deviceInfo' takes 'info' or 'text', not both");
    if (line.contains("text")) {
      if (!line.at("text").is_string())
        return fail("'text' must be a string");
      // The text is taken as it stands, without parsing, so a script can send a body that is not
      // valid JSON.
      add(steps, step::DeviceInfo{line.at("text").get<std::string>()});
    } else if (line.contains("info")) {
      // The object is written out anew: compact, with its keys in alphabetical order, because this
      // json type sorts them. A script that needs exact bytes or another key order has to use
      // text.
      add(steps, step::DeviceInfo{line.at("info").dump()});
    } else {
      add(steps, step::DeviceInfo{encode_device_info(default_device_info())});
    }
  } else if (op == "events") {
    TRY_VOID(only_keys(line, {"op", "events"}));
    if (!line.contains("events") || !line.at("events").is_array())
      return fail("'events' needs an 'events' array");
    step::Events events;
    // A bad record returns before the step is added, so no partial batch gets into the list. An
    // empty array is accepted and gives a step with no records.
    for (const json& record : line.at("events"))
      events.records.push_back(TRY(parse_record(record, next_tick)));
    add(steps, std::move(events));
  } else if (op == "stroke") {
    TRY_VOID(only_keys(line, {"op"}));
    // One script line becomes three steps here, with ticks that go on from the events before it.
    for (auto& events : stroke_steps(next_tick))
      add(steps, std::move(events));
  } else if (op == "trust") {
    TRY_VOID(only_keys(line, {"op", "endpoint", "commit", "model", "replyTimeoutMs"}));
    // Keys that are absent leave the step's own defaults in place; the reply limit does the same
    // by passing its default as the fallback.
    step::Trust trust;
    if (line.contains("model")) {
      if (!line.at("model").is_string())
        return fail("'model' must be a string");
      trust.model = line.at("model").get<std::string>();
    }
    if (line.contains("endpoint")) {
      if (!line.at("endpoint").is_string())
        return fail("'endpoint' must be a string");
      trust.endpoint = line.at("endpoint").get<std::string>();
    }
    if (line.contains("commit")) {
      if (!line.at("commit").is_boolean())
        return fail("'commit' must be true or false");
      trust.commit = line.at("commit").get<bool>();
    }
    trust.reply_limit = TRY(millis_field(line, "replyTimeoutMs", trust.reply_limit));
    add(steps, std::move(trust));
  } else if (op == "wait") {
    TRY_VOID(only_keys(line, {"op", "ms"}));
    // Without ms the wait is zero milliseconds long.
    add(steps, step::Wait{TRY(millis_field(line, "ms", std::chrono::milliseconds(0)))});
  } else if (op == "await") {
    TRY_VOID(only_keys(line, {"op", "kind", "timeoutMs"}));
    step::Await await;
    // The kind is required, while the time limit may be left out.
    await.kind = TRY(kind_field(line));
    await.limit = TRY(millis_field(line, "timeoutMs", await.limit));
    add(steps, await);
  } else if (op == "awaitFile") {
    TRY_VOID(only_keys(line, {"op", "path", "timeoutMs"}));
    // The emptiness test comes last because reading a non-string as a string would throw.
    if (!line.contains("path") || !line.at("path").is_string() || line.at("path").get<std::string>().empty())
      return fail("'awaitFile' needs a 'path'");
    step::AwaitFile await{line.at("path").get<std::string>()};
    await.limit = TRY(millis_field(line, "timeoutMs", await.limit));
    add(steps, std::move(await));
  } else if (op == "awaitLine") {
    TRY_VOID(only_keys(line, {"op", "timeoutMs"}));
    step::AwaitLine await_line;
    await_line.limit = TRY(millis_field(line, "timeoutMs", await_line.limit));
    add(steps, await_line);
  } else if (op == "frame") {
    TRY_VOID(only_keys(line, {"op", "type", "hex"}));
    if (!line.contains("type"))
      return fail("'frame' needs a 'type'");
    step::RawFrame frame;
    // Any byte is allowed, including ones that name no kind. The fallback of 0 is never used, as a
    // missing type has already been refused.
    frame.type = static_cast<std::uint8_t>(TRY(unsigned_field(line, "type", 0, 255)));
    if (line.contains("hex")) {
      if (!line.at("hex").is_string())
        return fail("'hex' must be a string");
      auto payload = hex_decode(line.at("hex").get<std::string>());
      if (!payload)
        return fail("'hex' is not hexadecimal");
      frame.payload = std::move(*payload);
    }
    add(steps, std::move(frame));
  } else if (op == "close") {
    TRY_VOID(only_keys(line, {"op"}));
    add(steps, step::Close{});
  } else {
    return fail("unknown op '{}'", op);
  }
  return {};
}

} // namespace

Result<std::vector<ScriptStep>> parse_script(std::string_view text) {
  std::vector<ScriptStep> steps;
  std::uint32_t next_tick = 1;
  std::size_t number = 0;
  std::size_t start = 0;
  // The <= lets the loop reach text after the last newline. For a two-character text ending in a
  // newline, start goes 0, 2, 3: the second pass sees an empty line and skips it, and the third
  // ends the loop.
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos)
      end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // Blank and comment lines are counted too, so the number in an error matches the line in the
    // file.
    ++number;
    // Counting the carriage return as blank makes empty lines of a CRLF file skip as well; on
    // other lines JSON treats it as whitespace.
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos || line[first] == '#')
      continue;
    // nlohmann reports bad JSON by exception; it stays inside this function.
    json value = json::parse(line, nullptr, false);
    if (value.is_discarded())
      return fail("script line {}: not JSON", number);
    // One bad line fails the whole script, and the steps gathered so far are dropped.
    if (auto parsed = parse_line(value, steps, next_tick); !parsed)
      return fail("script line {}: {}", number, parsed.error().message);
  }
  return steps;
}

Result<std::vector<ScriptStep>> load_script(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file)
    return fail("cannot read script {}", path.string());
  std::ostringstream text;
  // For an empty file this inserts nothing and only marks the string stream as failed; the text
  // stays empty and parses to a script with no steps.
  text << file.rdbuf();
  return parse_script(text.str());
}

std::vector<ScriptStep> default_script() {
  std::vector<ScriptStep> steps;
  // The device info goes first, then the stroke as three steps with ticks 1 to 10, four steps in
  // all.
  add(steps, step::DeviceInfo{encode_device_info(default_device_info())});
  std::uint32_t next_tick = 1;
  for (auto& events : stroke_steps(next_tick))
    add(steps, std::move(events));
  return steps;
}

std::vector<PenRecord> default_stroke() {
  std::vector<PenRecord> records;
  std::uint32_t next_tick = 1;
  // Counting from 1 as default_script does, this yields the same ten records with the same ticks,
  // joined into one list without the batch borders.
  for (const auto& events : stroke_steps(next_tick))
    records.insert(records.end(), events.records.begin(), events.records.end());
  return records;
}

} // namespace tessaline::ipad_sim
