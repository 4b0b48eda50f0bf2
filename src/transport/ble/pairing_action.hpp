#pragma once

#include <memory>
#include <string>
#include <variant>

#include "support/channels/oneshot.hpp"
#include "transport/core/transport.hpp"

namespace tessaline::ble {

inline constexpr std::size_t pairing_action_capacity = 8;

// What the coordinator asks of the live session, broadcast to whichever session subscribed.
struct BluetoothPairingAction {
  struct Confirm {
    std::string attempt_id;
  };
  struct Cancel {
    std::string attempt_id;
  };
  struct Forget {
    transport::PeerId peer_id;
  };
  // The session answers on the reply once it has let the iPad go.
  struct Query {
    std::shared_ptr<channels::OneshotSender<bool>> reply;
  };
  std::variant<Confirm, Cancel, Forget, Query> variant;
};

} // namespace tessaline::ble
