#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/crypto/random_source.hpp"
#include "support/mutex.hpp"
#include "transport/protocol/trust_store.hpp"

namespace tessaline::protocol {

// The trust store kept only for this run, used when the trust store file cannot be opened. Each record has its
// own lock; an operation that needs the peers as well takes its own lock first and the peers' lock second.
// It writes no file. Like the file's store it holds a signing seed, so a receiver that runs on it still has a
// wireless identity; the seed never leaves the process.
class MemoryTrustStore final : public TrustStore {
public:
  MemoryTrustStore(const LocalId& local_id, const std::optional<SigningSeed>& signing_seed)
      : local_id_(local_id), signing_seed_(signing_seed) {}
  explicit MemoryTrustStore(const LocalId& local_id) : MemoryTrustStore(local_id, std::nullopt) {}
  ~MemoryTrustStore() override;
  // An empty store whose local id and signing seed come from `random`.
  static Result<std::shared_ptr<MemoryTrustStore>> create(crypto::RandomSource& random);

  Result<std::optional<UsbIdentity>> usb_identity(std::string_view device_key) override;
  Result<void> remember_usb_identity(std::string_view device_key, const UsbIdentity& identity) override;
  Result<std::optional<UsbHold>> usb_hold() override;
  Result<void> set_usb_hold(const std::optional<UsbHold>& hold) override;
  Result<LocalId> local_id() override { return local_id_; }
  Result<std::optional<SigningSeed>> signing_seed() override { return signing_seed_; }
  Result<std::optional<StoredPeer>> peer(const PeerId& peer_id) override;
  Result<std::vector<StoredPeer>> peers() override;
  Result<void> save_peer(const StoredPeer& peer) override;
  Result<void> replace_peer(const StoredPeer& peer, const std::optional<StoredPeer>& expected) override;
  Result<void> remove_peer(const PeerId& peer_id) override;

  // Tests only: poisons one lock the way a holder that failed inside would.
  enum class Lock { peers, usb_devices, usb_hold };
  void poison_for_tests(Lock lock);

private:
  const LocalId local_id_;
  std::optional<SigningSeed> signing_seed_;
  Mutex<std::vector<StoredPeer>> peers_;
  Mutex<std::map<std::string, UsbIdentity>> usb_devices_;
  Mutex<std::optional<UsbHold>> usb_hold_;
};

} // namespace tessaline::protocol
