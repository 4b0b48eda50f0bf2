#include "platform/raw_display_json.hpp"

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "support/utf8.hpp"

namespace tessaline::platform {
namespace {

using Json = nlohmann::json;

// Thrown only inside this file and turned into an error value at its border: it keeps the reader of a
// deeply nested record readable.
struct RecordError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void refuse(const std::string& where, std::string_view problem) {
  throw RecordError(fmt::format("display records: {}: {}", where, problem));
}

std::string member_path(const std::string& where, std::string_view name) {
  return where.empty() ? std::string(name) : fmt::format("{}.{}", where, name);
}

void only_members(const Json& object, const std::string& where, std::initializer_list<std::string_view> known) {
  if (!object.is_object())
    refuse(where, "expected an object");
  for (const auto& [name, value] : object.items()) {
    bool listed = false;
    for (std::string_view k : known)
      listed = listed || k == name;
    if (!listed)
      refuse(where, fmt::format("unknown member \"{}\"", name));
  }
}

// A member that may be left out or null, which stands for a request that failed.
const Json* optional_member(const Json& object, std::string_view name) {
  const auto found = object.find(std::string(name));
  if (found == object.end() || found->is_null())
    return nullptr;
  return &*found;
}

const Json& required_member(const Json& object, std::string_view name, const std::string& where) {
  const Json* value = optional_member(object, name);
  if (value == nullptr)
    refuse(member_path(where, name), "missing");
  return *value;
}

std::u16string text_of(const Json& value, const std::string& where) {
  if (!value.is_string())
    refuse(where, "expected a string");
  // nlohmann has already checked that the text is UTF-8.
  return utf8_to_utf16(value.get_ref<const std::string&>()).value_or(std::u16string());
}

template <typename Int> Int integer_of(const Json& value, const std::string& where) {
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max()))
      return static_cast<Int>(number);
  } else if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number >= static_cast<std::int64_t>(std::numeric_limits<Int>::min()) &&
        number <= static_cast<std::int64_t>(std::numeric_limits<Int>::max())) {
      return static_cast<Int>(number);
    }
  }
  refuse(where, std::numeric_limits<Int>::is_signed ? "expected a signed 32-bit integer"
                                                    : "expected an unsigned 32-bit integer");
}

template <typename Int> Int integer_member(const Json& object, std::string_view name, const std::string& where) {
  return integer_of<Int>(required_member(object, name, where), member_path(where, name));
}

std::optional<std::u16string> optional_text(const Json& object, std::string_view name, const std::string& where) {
  const Json* value = optional_member(object, name);
  if (value == nullptr)
    return std::nullopt;
  return text_of(*value, member_path(where, name));
}

const Json& array_of(const Json& value, const std::string& where) {
  if (!value.is_array())
    refuse(where, "expected an array");
  return value;
}

RawDisplayPath read_path(const Json& json, const std::string& where) {
  only_members(json, where, {"source_name", "target_name", "adapter_path", "target_id"});
  RawDisplayPath path;
  path.source_name = optional_text(json, "source_name", where);
  if (const Json* value = optional_member(json, "target_name")) {
    const std::string at = member_path(where, "target_name");
    only_members(*value, at, {"friendly_name", "device_path"});
    path.target_name = RawTargetName{optional_text(*value, "friendly_name", at).value_or(u""),
                                     optional_text(*value, "device_path", at).value_or(u"")};
  }
  path.adapter_path = optional_text(json, "adapter_path", where);
  path.target_id = integer_member<std::uint32_t>(json, "target_id", where);
  return path;
}

RawMonitorInfo read_info(const Json& json, const std::string& where) {
  only_members(json, where, {"rect", "flags", "device"});
  const std::string at = member_path(where, "rect");
  const Json& rect = required_member(json, "rect", where);
  only_members(rect, at, {"left", "top", "right", "bottom"});
  RawMonitorInfo info;
  info.left = integer_member<std::int32_t>(rect, "left", at);
  info.top = integer_member<std::int32_t>(rect, "top", at);
  info.right = integer_member<std::int32_t>(rect, "right", at);
  info.bottom = integer_member<std::int32_t>(rect, "bottom", at);
  if (optional_member(json, "flags") != nullptr)
    info.flags = integer_member<std::uint32_t>(json, "flags", where);
  info.device = text_of(required_member(json, "device", where), member_path(where, "device"));
  return info;
}

RawDisplayDevice read_device(const Json& json, const std::string& where) {
  only_members(json, where, {"state_flags", "device_string", "device_id"});
  RawDisplayDevice device;
  device.state_flags = integer_member<std::uint32_t>(json, "state_flags", where);
  device.device_string = optional_text(json, "device_string", where).value_or(u"");
  device.device_id = optional_text(json, "device_id", where).value_or(u"");
  return device;
}

RawMonitor read_monitor(const Json& json, const std::string& where) {
  only_members(json, where, {"info", "devices", "dpi"});
  RawMonitor monitor;
  if (const Json* value = optional_member(json, "info"))
    monitor.info = read_info(*value, member_path(where, "info"));
  if (const Json* value = optional_member(json, "devices")) {
    const Json& devices = array_of(*value, member_path(where, "devices"));
    for (std::size_t i = 0; i < devices.size(); ++i) {
      monitor.devices.push_back(read_device(devices[i], fmt::format("{}.devices[{}]", where, i)));
    }
  }
  if (const Json* value = optional_member(json, "dpi")) {
    const std::string at = member_path(where, "dpi");
    only_members(*value, at, {"x", "y"});
    monitor.dpi =
        RawDpi{integer_member<std::uint32_t>(*value, "x", at), integer_member<std::uint32_t>(*value, "y", at)};
  }
  return monitor;
}

RawDisplaySnapshot read_snapshot(const Json& json) {
  only_members(json, "the document", {"display_config", "monitors"});
  RawDisplaySnapshot snapshot;
  if (const Json* value = optional_member(json, "display_config")) {
    const Json& paths = array_of(*value, "display_config");
    snapshot.display_config.emplace();
    for (std::size_t i = 0; i < paths.size(); ++i) {
      snapshot.display_config->push_back(read_path(paths[i], fmt::format("display_config[{}]", i)));
    }
  }
  const Json& monitors = array_of(required_member(json, "monitors", ""), "monitors");
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    snapshot.monitors.push_back(read_monitor(monitors[i], fmt::format("monitors[{}]", i)));
  }
  return snapshot;
}

} // namespace

Result<RawDisplaySnapshot> parse_raw_displays_json(std::string_view text) {
  try {
    return read_snapshot(Json::parse(text.begin(), text.end()));
  } catch (const Json::exception& error) {
    return fail("display records: not valid JSON: {}", error.what());
  } catch (const RecordError& error) {
    return fail(std::string(error.what()));
  }
}

RawDisplaySnapshot default_raw_displays() {
  RawMonitor monitor;
  monitor.info = RawMonitorInfo{0, 0, 1920, 1080, kMonitorInfoPrimary, u"\\\\.\\DISPLAY1"};
  monitor.dpi = RawDpi{96, 96};
  RawDisplaySnapshot snapshot;
  snapshot.monitors.push_back(std::move(monitor));
  return snapshot;
}

} // namespace tessaline::platform
