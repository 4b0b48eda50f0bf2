#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/config/config.hpp"
#include "app/records/transport_kind.hpp"
#include "support/result.hpp"
#include "transport/core/transport.hpp"
#include "transport/protocol/active_area.hpp"

namespace tessaline::core {

// What the iPad shows as this PC when the computer name is unset or blank.
inline constexpr std::string_view fallback_computer_name = "Windows PC";

// The name the overlay carries: the variable's value untrimmed when it holds more than white space, else
// "Windows PC".
std::string overlay_computer_name(std::optional<std::string_view> computer_name_variable);

// The part of the iPad that accepts input and where it lands, for the iPad app to draw. In Relative mode the whole
// iPad maps onto the whole display. The finger flags are the configuration's when `with_finger_flags`, else false;
// name and platform are always filled.
protocol::ActiveArea describe_active_area(const config::Config& config, bool with_finger_flags,
                                          std::optional<std::string_view> computer_name_variable);
// The same with this PC's COMPUTERNAME.
protocol::ActiveArea describe_active_area(const config::Config& config, bool with_finger_flags);

// The Wi-Fi manager as far as the overlay goes: queues it on the session that holds an overlay subscription; with
// none, or a closed one, the overlay is dropped without a word.
class WifiOverlayOutlet {
public:
  virtual ~WifiOverlayOutlet() = default;
  virtual void offer_active_area(const protocol::ActiveArea& area) = 0;
};

// Sends the overlay with finger flags to the transport of the current connection. Nothing fails the caller: a
// transport's error is logged at debug level and dropped; without a Wi-Fi manager a Wi-Fi connection gets nothing.
void publish_active_area_for(records::TransportKind kind, const transport::Transport& usb,
                             const transport::Transport& bluetooth, WifiOverlayOutlet* wifi,
                             const config::Config& config, std::optional<std::string_view> computer_name_variable);

} // namespace tessaline::core
