#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "support/result.hpp"
#include "tools/ipad-sim/sim_config.hpp"
#include "tools/ipad-sim/wifi_ipad_server.hpp"

namespace tessaline::ipad_sim {

// The transports the simulated iPad can speak.
enum class SimMode { Usb, Ble, Wifi };

struct SimOptions {
  SimMode mode = SimMode::Usb;
  // HOST:PORT for the cable and Wi-Fi; unix:PATH for the radio (a fresh path in the temporary folder when not given).
  std::string listen = "127.0.0.1:0";
  std::optional<std::filesystem::path> record;
  SimConfig config;
  // The Wi-Fi mode's identity (its id is the --device-id), service type, fault, Hello and script.
  WifiConfig wifi;
};

// The flags of tools/ipad-sim/README.md (without the program name). A device id or signing key not given is
// drawn at random. Errors are one line for the usage message.
Result<SimOptions> parse_command_line(std::span<const std::string_view> arguments);

inline constexpr std::string_view usage_text =
    "usage: ipad-sim [--usb | --ble | --wifi] [--listen HOST:PORT | unix:PATH | --port N | --bind ADDRESS]\n"
    "                [--record FILE] [--script FILE]\n"
    "                [--trust production|lab] [--fault none|silent|wrong-version|close-early|stall]\n"
    "                [--fault none|silent|wrong-signature|cancel (with --wifi)] [--service-type TEXT]\n"
    "                [--signing-seed BASE64]\n"
    "                [--hello-version N] [--surface WxH] [--side N] [--pencil-type N]\n"
    "                [--device-id BASE64] [--signing-public-key BASE64] [--wake N] [--model TEXT]\n"
    "  prints 'listening HOST:PORT' (or 'listening unix:PATH' with --ble); the end of stdin stops it\n";

} // namespace tessaline::ipad_sim
