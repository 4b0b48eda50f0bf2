#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/crypto/random_source.hpp"
#include "support/mutex.hpp"
#include "transport/protocol/trust_store.hpp"

namespace tessaline::usb {

// The trust store kept only for this run, used when the trust store file cannot be opened. Each record has its
// own lock; an operation that needs the peers as well takes its own lock first and the peers' lock second.
// It writes no file and holds no signing seed.
class MemoryTrustStore final : public protocol::TrustStore {
public:
  explicit MemoryTrustStore(const protocol::LocalId& local_id) : local_id_(local_id) {}
  // An empty store whose local id comes from `random`.
  static Result<std::shared_ptr<MemoryTrustStore>> create(crypto::RandomSource& random);

  Result<std::optional<protocol::UsbIdentity>> usb_identity(std::string_view device_key) override;
  Result<void> remember_usb_identity(std::string_view device_key, const protocol::UsbIdentity& identity) override;
  Result<std::optional<protocol::UsbHold>> usb_hold() override;
  Result<void> set_usb_hold(const std::optional<protocol::UsbHold>& hold) override;
  Result<protocol::LocalId> local_id() override { return local_id_; }
  Result<std::optional<protocol::StoredPeer>> peer(const protocol::PeerId& peer_id) override;
  Result<std::vector<protocol::StoredPeer>> peers() override;
  Result<void> save_peer(const protocol::StoredPeer& peer) override;
  Result<void> replace_peer(const protocol::StoredPeer& peer,
                            const std::optional<protocol::StoredPeer>& expected) override;
  Result<void> remove_peer(const protocol::PeerId& peer_id) override;

  // Tests only: poisons one lock the way a holder that failed inside would.
  enum class Lock { peers, usb_devices, usb_hold };
  void poison_for_tests(Lock lock);

private:
  const protocol::LocalId local_id_;
  Mutex<std::vector<protocol::StoredPeer>> peers_;
  Mutex<std::map<std::string, protocol::UsbIdentity>> usb_devices_;
  Mutex<std::optional<protocol::UsbHold>> usb_hold_;
};

} // namespace tessaline::usb
