#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"
#include "tools/ipad-sim/control_lines.hpp"
#include "tools/ipad-sim/sim_script.hpp"
#include "transport/protocol/hello_message.hpp"

namespace tessaline::ipad_sim {

// Who the simulated iPad is: what it offers in the USB trust exchange.
struct IpadIdentity {
  std::array<std::uint8_t, 16> device_id{};
  std::array<std::uint8_t, 32> signing_public_key{};
  std::uint32_t wake = 0;
  std::string model = "iPad8,11"; // the offer's model, as the DeviceInfo names it
};

// A fresh identity from the system random generator.
Result<IpadIdentity> random_identity();

// The Hello the simulated iPad opens with. The defaults are what a well-behaved iPad Pro 12.9" sends; tests
// change single fields to play a broken or foreign peer.
struct HelloSettings {
  std::uint16_t version = 2;
  std::uint16_t width = 2732;
  std::uint16_t height = 2048;
  std::uint8_t side = 0; // 0 is the iPad
  protocol::PencilType pencil_type = protocol::PencilType::Pencil2;
  std::uint8_t opaque = 0;
};

// The 16 Hello bytes for these settings.
std::array<std::uint8_t, protocol::hello_size> hello_bytes(const HelloSettings& hello);

// Ways the simulated iPad misbehaves on purpose.
enum class Fault {
  None,
  Silent,       // accepts the stream and never sends anything (no Hello)
  WrongVersion, // Hello with version 3, then carries on as usual
  CloseEarly,   // closes the stream before sending Hello
  Stall,        // sends Hello, then neither reads nor writes again
};

std::optional<Fault> fault_from_name(std::string_view name);
std::string_view fault_name(Fault fault);

// Everything one USB session of the simulated iPad does.
struct SimConfig {
  HelloSettings hello;
  Fault fault = Fault::None;
  IpadIdentity identity;
  // Run after the receiver's answer Hello arrived, step by step.
  std::vector<ScriptStep> script = default_script();
  // How long the script waits for the receiver's answer Hello before giving up on the script.
  std::chrono::milliseconds answer_hello_limit{10'000};
  // The stdin lines `awaitLine` steps take, shared by every session; none: such a step times out at once.
  std::shared_ptr<ControlLines> control_lines;
};

} // namespace tessaline::ipad_sim
