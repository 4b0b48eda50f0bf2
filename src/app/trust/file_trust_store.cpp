/*
 * Holds the trust data of one store file in memory and finds, repairs or creates that file when it
 * is opened. Opening runs through load_store, which returns the data and a flag telling whether
 * the file must be written; the opener does that write before it hands out the FileTrustStore.
 * From then on the getters take the lock and return copies, while the methods that alter data pass
 * a small edit to `change`, which saves under the same lock. The file format and the backup are
 * left to store_file.
 */
#include "app/trust/file_trust_store.hpp"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include <spdlog/spdlog.h>

#include "app/trust/store_file.hpp"
#include "platform/data_directory.hpp"
#include "platform/file_replace.hpp"
#include "transport/protocol/trust_rules.hpp"

namespace tessaline::trust {
namespace {

using protocol::PeerId;
using protocol::StoreData;
using protocol::StoredPeer;
using protocol::UsbHold;
using protocol::UsbIdentity;

// The USB methods and the peer writes share one lock but report a poisoned one with these two
// texts. The remaining getters pass on the lock's own error.
constexpr std::string_view trust_poisoned = protocol::trust_lock_poisoned;
constexpr std::string_view usb_poisoned = protocol::usb_trust_lock_poisoned;

// Whether a file is there. A missing file is the only "no"; any other failure to look is an error, so that a
// store that is merely out of reach is never taken for absent and written over.
Result<bool> file_exists(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  // The type is tested before the error code, because status() may set the code for a missing file
  // as well; the other way round, a first start could fail instead of creating a store.
  if (status.type() == std::filesystem::file_type::not_found)
    return false;
  if (error)
    return fail("{}: {}", path.string(), error.message());
  return true;
}

std::filesystem::path corrupt_path_of(const std::filesystem::path& path) {
  auto aside = path;
  // Appends to the whole name without replacing the extension: "direct-trust.dat" becomes
  // "direct-trust.dat.corrupt".
  aside += ".corrupt";
  return aside;
}

// Loaded data together with `write`, which is true when the file does not hold this data yet and
// the caller has to save it.
struct LoadedStore {
  StoreData data;
  bool write = false;
};

// Steps 3 and 4 of opening: the data from the file, from the backup, or a new store.
enum class WhenMissing { create, fail };

// Writes no store data itself; the only change it makes on disk is moving a damaged file aside. An
// error while looking for either file ends the opening, so a new store is made only when both are
// known to be missing.
Result<LoadedStore> load_store(platform::UserDataProtection& protection, crypto::RandomSource& random,
                               const std::filesystem::path& path, WhenMissing when_missing) {
  const auto backup = backup_path_of(path);
  if (TRY(file_exists(path))) {
    auto read = read_store_file(protection, path);
    if (read)
      return LoadedStore{std::move(*read), false};
    // A read that failed leaves the content unjudged: falling back then would silently drop the latest change.
    if (read.error().kind == StoreReadFailure::unreadable || !TRY(file_exists(backup)))
      return std::unexpected(read.error().error);
    spdlog::warn("[trust] recovering {} from backup after: {}", path.string(), read.error().error.message);
    // The backup is read before the damaged file is moved. If the backup is unusable too, opening
    // fails here and the damaged file is still in its place.
    auto restored = TRY(unprotect_for_user(protection, backup));
    // The damaged file is kept beside the store for whoever wants to look at it, never simply overwritten.
    if (auto aside = platform::move_replacing(path, corrupt_path_of(path), true); !aside)
      return fail("cannot set aside the damaged trust store {}: {}", path.string(), aside.error().message);
    // At this point no file exists at `path`. Should the caller's write fail, the next opening
    // finds the file missing and restores from the backup again.
    return LoadedStore{std::move(restored), true};
  }
  if (TRY(file_exists(backup)))
    return LoadedStore{TRY(unprotect_for_user(protection, backup)), true};
  // Reached only when neither file exists, so even a load that must not create a store still gets
  // one back from its backup.
  if (when_missing == WhenMissing::fail)
    return fail("trust store {} does not exist", path.string());
  StoreData fresh;
  // Only the id is made here; the seed is added by open_trust_store_at.
  fresh.local_id = TRY(crypto::random_array<protocol::peer_id_size>(random));
  return LoadedStore{std::move(fresh), true};
}

} // namespace

// Takes `data` as already matching the file at `path`; nothing is read or written here.
FileTrustStore::FileTrustStore(std::filesystem::path path, StoreData data,
                               std::shared_ptr<platform::UserDataProtection> protection)
    : path_(std::move(path)), protection_(std::move(protection)), data_(std::move(data)) {}

std::filesystem::path FileTrustStore::backup_path() const { return backup_path_of(path_); }

// Runs `apply` on a copy and keeps the lock until the save is done, so changes reach the disk one
// after another. `apply` returns true to save, false to drop the copy and still succeed, or an
// error, which is passed on with nothing saved.
template <typename Apply> Result<void> FileTrustStore::change(std::string_view poisoned_text, Apply&& apply) {
  auto data = data_.lock("trust store");
  if (!data)
    return fail(std::string(poisoned_text));
  StoreData next = **data;
  const bool changed = TRY(apply(next));
  if (!changed)
    return {};
  // `**data` is still the old state here and goes to the backup: a change from A to B leaves A in
  // the backup and B in the file. A failed save returns before the move below, so memory stays at
  // A.
  TRY_VOID(save_store(*protection_, path_, **data, next));
  **data = std::move(next);
  return {};
}

// An unknown device is a success with an empty optional; an error means that the lock is poisoned.
Result<std::optional<UsbIdentity>> FileTrustStore::usb_identity(std::string_view device_key) {
  auto data = data_.lock("trust store");
  if (!data)
    return fail(std::string(usb_poisoned));
  const auto found = (*data)->usb_devices.find(std::string(device_key));
  if (found == (*data)->usb_devices.end())
    return std::optional<UsbIdentity>{};
  return std::optional<UsbIdentity>(found->second);
}

// Success does not prove that the identity was stored: one that is unchanged, or that names a peer
// not in the store, is passed over without a save.
Result<void> FileTrustStore::remember_usb_identity(std::string_view device_key, const UsbIdentity& identity) {
  return change(usb_poisoned, [&](StoreData& next) -> Result<bool> {
    if (protocol::usb_identity_unchanged(next.usb_devices, device_key, identity))
      return false;
    // An identity without a peer id is accepted. One with an id needs its stored peer, or the
    // entry would point at nobody, for instance after remove_peer.
    if (identity.peer_id && protocol::find_peer(next.peers, *identity.peer_id) == nullptr)
      return false;
    next.usb_devices[std::string(device_key)] = identity;
    return true;
  });
}

Result<std::optional<UsbHold>> FileTrustStore::usb_hold() {
  auto data = data_.lock("trust store");
  if (!data)
    return fail(std::string(usb_poisoned));
  return (*data)->usb_hold;
}

// Stores or clears the hold and adjusts the held peer's wake in the same save, so the file never
// gets one without the other. It saves even when the hold is the same as before.
Result<void> FileTrustStore::set_usb_hold(const std::optional<UsbHold>& hold) {
  return change(usb_poisoned, [&](StoreData& next) -> Result<bool> {
    next.usb_hold = hold;
    if (hold && hold->peer) {
      // A hold for a peer that is not stored is kept all the same; only the wake step is skipped.
      if (StoredPeer* held = protocol::find_peer(next.peers, *hold->peer))
        held->wake = protocol::held_wake(held->wake);
    }
    return true;
  });
}

Result<protocol::LocalId> FileTrustStore::local_id() {
  // The guard lives to the end of the function, so the returned copy is made while the lock is
  // still held.
  auto data = TRY(data_.lock("trust store"));
  return data->local_id;
}

Result<std::optional<StoredPeer>> FileTrustStore::peer(const PeerId& peer_id) {
  auto data = TRY(data_.lock("trust store"));
  const StoredPeer* stored = protocol::find_peer(data->peers, peer_id);
  if (stored == nullptr)
    return std::optional<StoredPeer>{};
  // Copied because `stored` points into the locked list, which another thread may change once the
  // lock is released.
  return std::optional<StoredPeer>(*stored);
}

Result<std::vector<StoredPeer>> FileTrustStore::peers() {
  auto data = TRY(data_.lock("trust store"));
  return data->peers;
}

// Saves on every call, even if the peer is the same as the stored one.
Result<void> FileTrustStore::save_peer(const StoredPeer& peer) {
  return change(trust_poisoned, [&](StoreData& next) -> Result<bool> {
    protocol::apply_save_peer(next.peers, peer);
    return true;
  });
}

Result<void> FileTrustStore::replace_peer(const StoredPeer& peer, const std::optional<StoredPeer>& expected) {
  return change(trust_poisoned, [&](StoreData& next) -> Result<bool> {
    // `expected` is handed over under the same lock as the edit, so no other change can come
    // between the two. An error leaves memory and both files as they were.
    TRY_VOID(protocol::apply_replace_peer(next.peers, peer, expected));
    return true;
  });
}

// Removes the peer and what refers to it, its USB identities and its part in the hold, in one
// save. Splitting this up could leave a file whose entries name a peer that is gone.
Result<void> FileTrustStore::remove_peer(const PeerId& peer_id) {
  return change(trust_poisoned, [&](StoreData& next) -> Result<bool> {
    protocol::remove_peers_with_id(next.peers, peer_id);
    protocol::forget_usb_identities_of(next.usb_devices, peer_id);
    protocol::release_hold_peer(next.usb_hold, peer_id);
    return true;
  });
}

// Empty when the store was opened by the load functions from a file without a seed.
Result<std::optional<protocol::SigningSeed>> FileTrustStore::signing_seed() {
  auto data = TRY(data_.lock("trust store"));
  return data->signing_seed;
}

Result<wireless::WirelessIdentity> FileTrustStore::wireless_identity() {
  auto data = TRY(data_.lock("trust store"));
  if (!data->signing_seed)
    return fail("wireless identity unavailable");
  // Made anew from the id and the seed on each call; nothing is cached.
  return wireless::identity_from_seed(data->local_id, *data->signing_seed);
}

void FileTrustStore::poison_for_tests() {
  try {
    auto data = data_.lock("trust store");
    // Thrown while `data` is in scope, so the guard is destroyed by the unwinding; the catch below
    // keeps the exception from the caller.
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
}

Result<std::filesystem::path> trust_store_path(std::string_view file_name) {
  const auto profile = platform::home_folder();
  if (!profile)
    return fail("USERPROFILE is unavailable");
  // `file_name` has to be relative, since the path operator drops the left side for an absolute
  // one. The folder is neither checked nor created here.
  return *profile / ".tessaline" / file_name;
}

// Both services must be set, as they are dereferenced unchecked. The write below leaves the backup
// alone, so a new store gets its first backup with its first change.
Result<std::shared_ptr<FileTrustStore>> open_trust_store_at(const std::filesystem::path& path,
                                                            const TrustStoreServices& services) {
  auto loaded = TRY(load_store(*services.protection, *services.random, path, WhenMissing::create));
  if (!loaded.data.signing_seed) {
    loaded.data.signing_seed = TRY(crypto::random_array<protocol::signing_seed_size>(*services.random));
    // The new seed has to reach the file; otherwise each opening would make another one and the
    // wireless identity would change with it.
    loaded.write = true;
  }
  // Nobody else sees the store before it is returned, so this first save needs no lock.
  if (loaded.write)
    TRY_VOID(write_store_file(*services.protection, path, loaded.data));
  return std::make_shared<FileTrustStore>(path, std::move(loaded.data), services.protection);
}

Result<std::shared_ptr<FileTrustStore>> open_trust_store_at(const std::filesystem::path& path) {
  return open_trust_store_at(path,
                             TrustStoreServices{platform::current_user_data_protection(), &crypto::system_random()});
}

Result<std::shared_ptr<FileTrustStore>> open_trust_store(std::string_view file_name,
                                                         const TrustStoreServices& services) {
  const auto path = TRY(trust_store_path(file_name));
  return open_trust_store_at(path, services);
}

Result<std::shared_ptr<FileTrustStore>> open_trust_store(std::string_view file_name) {
  return open_trust_store(file_name,
                          TrustStoreServices{platform::current_user_data_protection(), &crypto::system_random()});
}

Result<std::shared_ptr<FileTrustStore>> open_production_trust_store() {
  return open_trust_store(production_trust_file);
}

Result<std::shared_ptr<FileTrustStore>> load_trust_file_at(const std::filesystem::path& path,
                                                           const TrustStoreServices& services) {
  // `random` is not used with WhenMissing::fail but is dereferenced all the same, so it must be
  // set here too.
  auto loaded = TRY(load_store(*services.protection, *services.random, path, WhenMissing::fail));
  // A store restored from its backup is written back; one without a seed stays as it is, without an identity.
  if (loaded.write)
    TRY_VOID(write_store_file(*services.protection, path, loaded.data));
  return std::make_shared<FileTrustStore>(path, std::move(loaded.data), services.protection);
}

Result<std::shared_ptr<FileTrustStore>> load_trust_file(std::string_view file_name,
                                                        const TrustStoreServices& services) {
  const auto path = TRY(trust_store_path(file_name));
  return load_trust_file_at(path, services);
}

Result<std::shared_ptr<FileTrustStore>> load_trust_file(std::string_view file_name) {
  return load_trust_file(file_name,
                         TrustStoreServices{platform::current_user_data_protection(), &crypto::system_random()});
}

Result<wireless::WirelessIdentity> wireless_identity(FileTrustStore& store) { return store.wireless_identity(); }

} // namespace tessaline::trust
