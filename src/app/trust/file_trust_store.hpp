#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data_protection.hpp"
#include "support/crypto/random_source.hpp"
#include "support/mutex.hpp"
#include "support/result.hpp"
#include "transport/protocol/trust_store.hpp"
#include "wireless/wireless_identity.hpp"

namespace tessaline::trust {

inline constexpr std::string_view production_trust_file = "direct-trust.dat";
inline constexpr std::string_view lab_trust_file = "direct-trust-lab.dat";

// What opening a store uses; tests put their own in.
struct TrustStoreServices {
  std::shared_ptr<platform::UserDataProtection> protection;
  crypto::RandomSource* random = nullptr;
};

// The persistent store: one lock around the data, which never runs ahead of the file. Every change is made on a
// copy, saved (old state to the backup, new state to the file), and only then taken over.
class FileTrustStore final : public protocol::TrustStore {
public:
  FileTrustStore(std::filesystem::path path, protocol::StoreData data,
                 std::shared_ptr<platform::UserDataProtection> protection);

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path backup_path() const;

  Result<std::optional<protocol::UsbIdentity>> usb_identity(std::string_view device_key) override;
  Result<void> remember_usb_identity(std::string_view device_key, const protocol::UsbIdentity& identity) override;
  Result<std::optional<protocol::UsbHold>> usb_hold() override;
  Result<void> set_usb_hold(const std::optional<protocol::UsbHold>& hold) override;
  Result<protocol::LocalId> local_id() override;
  Result<std::optional<protocol::SigningSeed>> signing_seed() override;
  Result<std::optional<protocol::StoredPeer>> peer(const protocol::PeerId& peer_id) override;
  Result<std::vector<protocol::StoredPeer>> peers() override;
  Result<void> save_peer(const protocol::StoredPeer& peer) override;
  Result<void> replace_peer(const protocol::StoredPeer& peer,
                            const std::optional<protocol::StoredPeer>& expected) override;
  Result<void> remove_peer(const protocol::PeerId& peer_id) override;

  // The identity made from the stored seed; "wireless identity unavailable" without one.
  Result<wireless::WirelessIdentity> wireless_identity();

  // Tests only: poisons the lock the way a holder that failed inside would.
  void poison_for_tests();

private:
  template <typename Apply> Result<void> change(std::string_view poisoned_text, Apply&& apply);

  std::filesystem::path path_;
  std::shared_ptr<platform::UserDataProtection> protection_;
  Mutex<protocol::StoreData> data_;
};

// Opens `file_name` in the folder ".tessaline" under the user's profile folder, restoring it from its backup when
// it is missing or damaged and creating a new store when neither exists. A store always leaves here with a seed.
Result<std::shared_ptr<FileTrustStore>> open_trust_store(std::string_view file_name);
Result<std::shared_ptr<FileTrustStore>> open_trust_store(std::string_view file_name,
                                                         const TrustStoreServices& services);
// Where `file_name` lives: the folder ".tessaline" under the user's profile folder (`platform::home_folder`);
// "USERPROFILE is unavailable" without one.
Result<std::filesystem::path> trust_store_path(std::string_view file_name);
// Opens the store at `path` with the same recovery as open_trust_store.
Result<std::shared_ptr<FileTrustStore>> open_trust_store_at(const std::filesystem::path& path,
                                                            const TrustStoreServices& services);
Result<std::shared_ptr<FileTrustStore>> open_trust_store_at(const std::filesystem::path& path);
// direct-trust.dat.
Result<std::shared_ptr<FileTrustStore>> open_production_trust_store();

// Opens an existing store the way open_trust_store does (backup included) but never creates one or gives it a seed:
// a store that is not there fails with "trust store <path> does not exist".
Result<std::shared_ptr<FileTrustStore>> load_trust_file(std::string_view file_name);
Result<std::shared_ptr<FileTrustStore>> load_trust_file(std::string_view file_name, const TrustStoreServices& services);
Result<std::shared_ptr<FileTrustStore>> load_trust_file_at(const std::filesystem::path& path,
                                                           const TrustStoreServices& services);

Result<wireless::WirelessIdentity> wireless_identity(FileTrustStore& store);

} // namespace tessaline::trust
