#pragma once

#include <memory>

#include "transport/ble/gatt_session.hpp"
#include "transport/ble/session_authentication.hpp"
#include "transport/protocol/trust_store.hpp"

namespace tessaline::ble {

// The session the worker runs for a chosen iPad: its saved trust, the GATT link, authentication by `authenticator`,
// the secure event stream, and the link taken down again however the session ended.
std::shared_ptr<GattSession> make_bluetooth_gatt_session(std::shared_ptr<SessionAuthenticator> authenticator,
                                                         std::shared_ptr<protocol::TrustStore> trust);

} // namespace tessaline::ble
