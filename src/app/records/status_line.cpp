#include "app/records/status_line.hpp"

#include <algorithm>
#include <charconv>
#include <set>

#include <fmt/format.h>

#include "transport/protocol/model_table.hpp"

namespace tessaline::records {
namespace {

struct Texts {
  std::string_view confirm_code;  // {} = the pairing iPad
  std::string_view awaiting_ipad; // {} = the pairing iPad
  std::string_view securing;
  std::string_view pairing;   // {} = the iPad
  std::string_view connected; // {} = transport word, {} = the iPad
  std::string_view error;     // {} = the error text
  std::string_view not_connected;
  std::string_view unknown_link;
  std::string_view bluetooth;
};

constexpr Texts english{"Pairing \u2014 confirm the matching code on {}",
                        "Pairing \u2014 waiting for confirmation on {}",
                        "Securing connection\u2026",
                        "Pairing \u2014 {}",
                        "Connected via {} \u2014 {}",
                        "Connection error \u2014 {}",
                        "Not connected",
                        "unknown link",
                        "Bluetooth"};
constexpr Texts chinese{
    "\u914d\u5bf9 \u2014 \u8bf7\u786e\u8ba4 {} \u4e0a\u663e\u793a\u7684\u9a8c\u8bc1\u7801\u4e00\u81f4",
    "\u914d\u5bf9 \u2014 \u6b63\u5728\u7b49\u5f85 {} \u786e\u8ba4",
    "\u6b63\u5728\u5efa\u7acb\u5b89\u5168\u8fde\u63a5\u2026",
    "\u6b63\u5728\u4e0e {} \u914d\u5bf9",
    "\u5df2\u901a\u8fc7 {} \u8fde\u63a5 \u2014 {}",
    "\u8fde\u63a5\u9519\u8bef \u2014 {}",
    "\u672a\u8fde\u63a5",
    "\u672a\u77e5\u94fe\u8def",
    "\u84dd\u7259"};

std::string_view transport_word(std::optional<TransportKind> transport, const Texts& texts) {
  if (!transport)
    return texts.unknown_link;
  switch (*transport) {
  case TransportKind::Usb:
    return "USB";
  case TransportKind::Wifi:
    return "Wi-Fi";
  case TransportKind::Bluetooth:
    return texts.bluetooth;
  }
  return texts.unknown_link;
}

std::string fill(std::string_view pattern, std::string_view value) { return fmt::format(fmt::runtime(pattern), value); }

// Unicode white space as UTF-8: the ASCII ones, U+0085, U+00A0, U+1680, U+2000–U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000. Gives the length of the white-space character at the start of `text`, or 0.
std::size_t white_space_at(std::string_view text) {
  if (text.empty())
    return 0;
  const auto b = static_cast<unsigned char>(text[0]);
  if (b == ' ' || (b >= 0x09 && b <= 0x0D))
    return 1;
  if (text.size() >= 2 && b == 0xC2) {
    const auto c = static_cast<unsigned char>(text[1]);
    return c == 0x85 || c == 0xA0 ? 2 : 0;
  }
  if (text.size() >= 3) {
    const auto c = static_cast<unsigned char>(text[1]);
    const auto d = static_cast<unsigned char>(text[2]);
    if (b == 0xE1 && c == 0x9A && d == 0x80)
      return 3;
    if (b == 0xE2 && c == 0x80 && (d <= 0x8A || d == 0xA8 || d == 0xA9 || d == 0xAF))
      return 3;
    if (b == 0xE2 && c == 0x81 && d == 0x9F)
      return 3;
    if (b == 0xE3 && c == 0x80 && d == 0x80)
      return 3;
  }
  return 0;
}

// The length of a white-space character that ends `text`, or 0.
std::size_t white_space_before_end(std::string_view text) {
  for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
    if (white_space_at(text.substr(text.size() - length)) == length)
      return length;
  }
  return 0;
}

std::string_view trim_white_space(std::string_view text) {
  while (const std::size_t n = white_space_at(text))
    text.remove_prefix(n);
  while (const std::size_t n = white_space_before_end(text))
    text.remove_suffix(n);
  return text;
}

// The part after "iPad8,": a decimal 8-bit number (one leading "+" allowed), or none.
std::optional<unsigned> small_number(std::string_view text) {
  if (!text.empty() && text.front() == '+')
    text.remove_prefix(1);
  if (text.empty())
    return std::nullopt;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value > 255)
    return std::nullopt;
  return value;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

std::string shorten(std::string text) {
  if (const auto inch = text.find("-inch "); inch != std::string::npos)
    text = text.substr(inch + 6);
  const auto open = text.find(" (");
  if (open == std::string::npos)
    return text;
  const std::string head = text.substr(0, open);
  std::string tail = text.substr(open + 2);
  while (!tail.empty() && tail.back() == ')')
    tail.pop_back();
  if (tail.empty())
    return text;
  constexpr std::string_view generation = " generation";
  if (tail.size() > 10 && tail.ends_with(generation)) {
    std::string digits;
    auto first = std::find_if(tail.begin(), tail.end(), is_ascii_digit);
    while (first != tail.end() && is_ascii_digit(*first))
      digits.push_back(*first++);
    return head + " " + digits;
  }
  if ((tail.front() == 'A' || tail.front() == 'M') && tail.size() > 1 &&
      std::all_of(tail.begin() + 1, tail.end(), is_ascii_digit))
    return head + " " + tail;
  return text;
}

} // namespace

UiLanguage ui_language_from_id(std::uint16_t language_id) {
  return language_id == 0x0004 || language_id == 0x0804 || language_id == 0x1004 ? UiLanguage::Chinese
                                                                                 : UiLanguage::English;
}

std::string status_line(const StatusRecord& record, UiLanguage language) {
  const Texts& texts = language == UiLanguage::Chinese ? chinese : english;
  std::string line;
  if (record.pairing_device) {
    line = fill(record.pairing_confirmed_on_windows ? texts.awaiting_ipad : texts.confirm_code,
                device_display_label(*record.pairing_device));
  } else {
    using Kind = ConnectionState::Kind;
    const auto& state = record.connection_state;
    switch (state.kind) {
    case Kind::Handshaking:
      line = texts.securing;
      break;
    case Kind::Pairing:
      line = fill(texts.pairing, device_display_label(state.text));
      break;
    case Kind::Connected:
      line = fmt::format(fmt::runtime(texts.connected), transport_word(record.transport, texts),
                         device_display_label(state.text));
      break;
    case Kind::Error:
      line = fill(texts.error, state.text);
      break;
    default:
      line = texts.not_connected;
      break;
    }
  }
  if (!record.connected && record.usb_error)
    line = fmt::format("{} \u2014 {}", line, *record.usb_error);
  return line;
}

std::string device_display_label(std::string_view name) {
  const std::string_view trimmed = trim_white_space(name);
  std::string text;
  if (trimmed == "iPad7,11" || trimmed == "iPad7,12") {
    text = "iPad 7";
  } else if (trimmed == "iPad11,6" || trimmed == "iPad11,7") {
    text = "iPad 8";
  } else if (trimmed == "iPad12,1" || trimmed == "iPad12,2") {
    text = "iPad 9";
  } else if (trimmed.starts_with("iPad8,")) {
    const std::string_view rest = trimmed.substr(6);
    const auto number = rest.empty() ? std::nullopt : small_number(rest);
    text = number && *number >= 9 ? "iPad Pro 2020" : "iPad Pro 2018";
  } else if (trimmed.empty()) {
    text = "iPad";
  } else if (trimmed.size() < 4) {
    text = std::string(trimmed);
  } else {
    text = std::string(trimmed);
    if (trimmed.starts_with("iPad") && trimmed.find(',') != std::string_view::npos)
      text = std::string(protocol::model_display_name(trimmed));
    if (text == "iPad mini (A17 Pro)")
      return "iPad mini 7";
  }
  return shorten(std::move(text));
}

std::vector<TrayDeviceEntry> tray_device_entries(const std::vector<DeviceEntry>& devices) {
  std::vector<TrayDeviceEntry> entries;
  std::set<std::string> seen;
  for (const auto& device : devices) {
    if (!seen.insert(device.id).second)
      continue;
    entries.push_back({device.id, device_display_label(device.name), device.trusted, device.busy, device.wired});
  }
  return entries;
}

} // namespace tessaline::records
