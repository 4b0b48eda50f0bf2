/*
 * Turns the command-line flags into a SimOptions, stopping at the first one it cannot accept.
 * Plain values are stored as they are read; the trust, script, fault and bind values wait until
 * the whole line is known, because they depend on the mode or on each other. Identity fields that
 * were not given are then drawn at random, and in Wi-Fi mode the finished settings are copied into
 * the Wi-Fi options. If a flag is repeated, its last value wins.
 */
#include "tools/ipad-sim/command_line.hpp"

#include <algorithm>
#include <charconv>

#include <unistd.h>

#include <asio/ip/address.hpp>

#include "support/base64.hpp"

namespace tessaline::ipad_sim {
namespace {

// Takes decimal digits only. Comparing end with the end of the text refuses "12x" and also "0x10",
// where parsing stops after the 0; an empty text or a minus sign fails in from_chars. The limit is
// inclusive, and it is what makes the callers' narrowing casts lossless.
Result<std::uint64_t> parse_number(std::string_view flag, std::string_view text, std::uint64_t max) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > max)
    return fail("{} needs a number from 0 to {}", flag, max);
  return value;
}

// The decoded size must be exactly N: 32 bytes take 44 Base64 characters with padding, 16 bytes
// take 24.
template <std::size_t N> Result<std::array<std::uint8_t, N>> parse_key(std::string_view flag, std::string_view text) {
  auto bytes = base64_decode(text);
  if (!bytes || bytes->size() != N)
    return fail("{} needs standard Base64 of {} bytes", flag, N);
  std::array<std::uint8_t, N> out{};
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

// Splits at the first x, so "2388x1668" gives 2388 and 1668, while "100x200x3" fails on "200x3".
Result<void> parse_surface(std::string_view text, HelloSettings& hello) {
  const auto cross = text.find('x');
  if (cross == std::string_view::npos)
    return fail("--surface needs WIDTHxHEIGHT");
  hello.width = static_cast<std::uint16_t>(TRY(parse_number("--surface", text.substr(0, cross), 65535)));
  hello.height = static_cast<std::uint16_t>(TRY(parse_number("--surface", text.substr(cross + 1), 65535)));
  return {};
}

} // namespace

// Every element is taken as a flag or a value, so the program name must not be among them.
Result<SimOptions> parse_command_line(std::span<const std::string_view> arguments) {
  SimOptions options;
  std::optional<std::string_view> trust;
  std::optional<std::filesystem::path> script;
  std::optional<std::string_view> fault;
  std::optional<std::string_view> bind;
  // These record whether a key was given, since the stored bytes alone would not tell a given key
  // from a default.
  bool has_signing_seed = false;
  bool has_device_id = false;
  bool has_signing_key = false;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string_view flag = arguments[index];
    if (flag == "--usb") {
      options.mode = SimMode::Usb;
      continue;
    }
    if (flag == "--ble") {
      options.mode = SimMode::Ble;
      continue;
    }
    if (flag == "--wifi") {
      options.mode = SimMode::Wifi;
      continue;
    }
    // Only flags with a value are left here, so an unknown flag in last place gets the same
    // message as a missing value.
    if (index + 1 >= arguments.size())
      return fail("unknown flag or missing value: {}", flag);
    // The next argument is taken whatever it looks like: "--port --wifi" fails as a bad number and
    // does not select Wi-Fi.
    const std::string_view value = arguments[++index];
    if (flag == "--listen") {
      options.listen = value;
    } else if (flag == "--port") {
      // Shares one setting with --listen, so whichever of the two comes later counts.
      options.listen = "127.0.0.1:" + std::to_string(TRY(parse_number(flag, value, 65535)));
    } else if (flag == "--record") {
      options.record = std::filesystem::path(value);
    } else if (flag == "--script") {
      script = std::filesystem::path(value);
    } else if (flag == "--trust") {
      if (value != "production" && value != "lab")
        return fail("--trust needs production or lab");
      trust = value;
    } else if (flag == "--bind") {
      bind = value;
    } else if (flag == "--fault") {
      fault = value; // its names depend on the mode, which may come later
    } else if (flag == "--service-type") {
      options.wifi.service_type = value;
    } else if (flag == "--signing-seed") {
      options.wifi.identity.seed = TRY(parse_key<32>(flag, value));
      has_signing_seed = true;
    } else if (flag == "--hello-version") {
      options.config.hello.version = static_cast<std::uint16_t>(TRY(parse_number(flag, value, 65535)));
    } else if (flag == "--surface") {
      TRY_VOID(parse_surface(value, options.config.hello));
    } else if (flag == "--side") {
      options.config.hello.side = static_cast<std::uint8_t>(TRY(parse_number(flag, value, 255)));
    } else if (flag == "--pencil-type") {
      const auto pencil = TRY(parse_number(flag, value, 4));
      // parse_number checks only the upper limit, so 0 is refused here.
      if (pencil == 0)
        return fail("--pencil-type needs a number from 1 to 4");
      options.config.hello.pencil_type = static_cast<protocol::PencilType>(pencil);
    } else if (flag == "--device-id") {
      options.config.identity.device_id = TRY(parse_key<16>(flag, value));
      has_device_id = true;
    } else if (flag == "--signing-public-key") {
      options.config.identity.signing_public_key = TRY(parse_key<32>(flag, value));
      has_signing_key = true;
    } else if (flag == "--wake") {
      options.config.identity.wake = static_cast<std::uint32_t>(TRY(parse_number(flag, value, 0xFFFF'FFFFu)));
    } else if (flag == "--model") {
      options.config.identity.model = value;
    } else {
      return fail("unknown flag: {}", flag);
    }
  }
  // In this mode a listen address without "unix:" is replaced, not refused, even one given by
  // flag. The process id keeps simulators running side by side on separate sockets.
  if (options.mode == SimMode::Ble && !options.listen.starts_with("unix:"))
    options.listen =
        "unix:" +
        (std::filesystem::temp_directory_path() / ("ipad-sim-ble-" + std::to_string(::getpid()) + ".sock")).string();
  if (options.mode != SimMode::Ble && options.listen.starts_with("unix:"))
    return fail("unix:PATH needs --ble");
  if (bind) {
    if (options.mode != SimMode::Wifi)
      return fail("--bind needs --wifi");
    std::error_code error;
    const auto address = asio::ip::make_address(std::string(*bind), error);
    if (error)
      return fail("--bind needs an IP address: {}", *bind);
    // The last colon is the one before the port, also in "[::1]:5000". An IPv6 address gets
    // brackets below for the same reason: "fe80::1" becomes "[fe80::1]:5000".
    const std::string port = options.listen.substr(options.listen.rfind(':') + 1);
    options.listen = (address.is_v6() ? "[" + address.to_string() + "]" : address.to_string()) + ":" + port;
  }
  // The same name is looked up in a different set for each mode, so the mode has to be final.
  if (fault) {
    if (options.mode == SimMode::Wifi) {
      const auto wifi_fault = wifi_fault_from_name(*fault);
      if (!wifi_fault)
        return fail("unknown Wi-Fi fault {}", *fault);
      options.wifi.fault = *wifi_fault;
    } else {
      const auto usb_fault = fault_from_name(*fault);
      if (!usb_fault)
        return fail("unknown fault {}", *fault);
      options.config.fault = *usb_fault;
    }
  }
  // Loading replaces the whole script, so it must come before the trust step, which is then put in
  // front of whatever was loaded.
  if (script)
    options.config.script = TRY(load_script(*script));
  if (trust) {
    step::Trust exchange;
    exchange.endpoint = *trust;
    options.config.script.insert(options.config.script.begin(), exchange);
  }
  // One draw supplies whichever parts are missing; a part that was given is kept. With both given,
  // nothing is drawn.
  if (!has_device_id || !has_signing_key) {
    const auto drawn = TRY(random_identity());
    if (!has_device_id)
      options.config.identity.device_id = drawn.device_id;
    if (!has_signing_key)
      options.config.identity.signing_public_key = drawn.signing_public_key;
  }
  // Has to stay last: these are copies, and a later change to the device id, hello or script in
  // options.config would not reach them.
  if (options.mode == SimMode::Wifi) {
    options.wifi.identity.id = options.config.identity.device_id;
    if (!has_signing_seed)
      options.wifi.identity.seed = TRY(random_wifi_identity()).seed;
    options.wifi.hello = options.config.hello;
    options.wifi.script = options.config.script;
  }
  return options;
}

} // namespace tessaline::ipad_sim
