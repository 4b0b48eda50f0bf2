/*
 * Checks the trust store against real files in a scratch folder: how it is opened, restored from
 * its backup, changed and refused. The fixture points USERPROFILE and HOME into that folder and
 * keeps one data protection object, with which tests plant files and decrypt what the store wrote.
 * Most tests plant a state, open the store, and then compare the main file, the backup and the
 * set-aside copy either decrypted or byte for byte. Byte comparison shows whether a write took
 * place, because each write encrypts with a fresh nonce. Failures are brought about with failing
 * random sources, a fault hook on file moves, and a poisoned lock.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "app/trust/file_trust_store.hpp"
#include "app/trust/store_file.hpp"
#include "platform/file_replace.hpp"
#include "tests/app/trust/trust_samples.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::trust {
namespace {

using protocol::StoreData;
using protocol::UsbHold;
using protocol::UsbIdentity;
using ::tessaline::testing::read_bytes;
using ::tessaline::testing::write_bytes;
using testing::filled;
using testing::sample_peer;
using testing::sample_store;
namespace fs = std::filesystem;

// Gives the permission bits without the file type, for example 0600. If stat fails, the test is
// marked as failed and the zeroed struct gives 0.
unsigned mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

// Fails from the first fill on, for openings that must not get any random bytes.
class FailingRandom final : public crypto::RandomSource {
public:
  Result<void> fill(std::span<std::uint8_t>) override { return fail("system random generator failed"); }
};

// Succeeds `allowed` times, then fails like the system generator.
class RandomThatRunsOut final : public crypto::RandomSource {
public:
  explicit RandomThatRunsOut(int allowed) : allowed_(allowed) {}
  Result<void> fill(std::span<std::uint8_t> out) override {
    // The count drops with each call: with 1 allowed, the first fill finds 1 and succeeds, the
    // second finds 0 and fails.
    if (allowed_-- <= 0)
      return fail("system random generator failed");
    return inner_.fill(out);
  }

private:
  int allowed_;
  crypto::DeterministicRandomSource inner_{11};
};

// Helpers are public so the damage table below can use them.
class FileTrustStoreTest : public ::testing::Test {
public:
  // The move fault is set through a free function and so outlives the store and the test body.
  // Clearing it here covers a test that stops at a failed ASSERT before its own clearing line.
  ~FileTrustStoreTest() override { platform::set_move_fault(nullptr); }

  // Built from the scratch folder, not from the environment, so these paths stay the same in tests
  // that unset USERPROFILE.
  fs::path folder() const { return scratch_.path() / "profile" / ".tessaline"; }
  fs::path file() const { return folder() / "direct-trust.dat"; }
  fs::path backup() const { return folder() / "direct-trust.dat.bak"; }
  fs::path corrupt() const { return folder() / "direct-trust.dat.corrupt"; }

  // Without a random source the system's is used. The Result is handed on unchecked, so tests can
  // look at the error.
  Result<std::shared_ptr<FileTrustStore>> open(crypto::RandomSource* random = nullptr) {
    return open_trust_store(production_trust_file,
                            TrustStoreServices{protection_, random ? random : &crypto::system_random()});
  }
  // For tests in which the opening has to succeed. A failure is reported but yields null, so the
  // caller must not count on a store after it.
  std::shared_ptr<FileTrustStore> open_ok() {
    auto opened = open();
    EXPECT_TRUE(opened) << opened.error().message;
    return opened ? *opened : nullptr;
  }
  // Reads the file itself, past any open store, so a test sees what is on disk and not what the
  // store holds in memory. On failure it reports and returns an empty StoreData.
  StoreData decrypt(const fs::path& path) {
    auto data = unprotect_for_user(*protection_, path);
    EXPECT_TRUE(data) << path << ": " << data.error().message;
    return data ? *data : StoreData{};
  }
  // A failed ASSERT leaves this helper but not the test that called it.
  void plant(const fs::path& path, const StoreData& data) { ASSERT_TRUE(write_store_file(*protection_, path, data)); }
  // Protects any text under the right key. The file then decrypts without trouble, and what a test
  // sees fail or pass is the reading of the JSON.
  void plant_json(const fs::path& path, std::string_view json) {
    const auto blob = protection_->protect({reinterpret_cast<const std::uint8_t*>(json.data()), json.size()});
    ASSERT_TRUE(blob);
    write_bytes(path, std::string(blob->begin(), blob->end()));
  }
  // A valid store protected under another user's key.
  std::string foreign_blob(const StoreData& data) {
    ::tessaline::testing::ScopedEnvironment other("USERPROFILE", (scratch_.path() / "other").string());
    // Made while USERPROFILE points to another folder, which gives it a different key from
    // protection_. The old value returns when `other` goes out of scope.
    auto theirs = platform::current_user_data_protection();
    auto blob = protect_for_user(*theirs, data);
    EXPECT_TRUE(blob);
    return blob ? std::string(blob->begin(), blob->end()) : std::string();
  }

  ::tessaline::testing::ScratchFolder scratch_;
  ::tessaline::testing::ScopedEnvironment profile_{"USERPROFILE", (scratch_.path() / "profile").string()};
  ::tessaline::testing::ScopedEnvironment home_{"HOME", (scratch_.path() / "home").string()};
  // Members are initialised in the order they are declared, so this must stay below profile_ and
  // home_: created earlier, it would see the real user's environment instead of the scratch
  // folders.
  std::shared_ptr<platform::UserDataProtection> protection_ = platform::current_user_data_protection();
};

// A Linux user has HOME and no USERPROFILE: the profile folder is then HOME, so the pairings outlive the run.
TEST_F(FileTrustStoreTest, WithoutUserprofileTheStoreLivesUnderHome) {
  ::tessaline::testing::ScopedEnvironment unset("USERPROFILE", std::nullopt);
  // Opened without services, so the protection is made now, with USERPROFILE unset, and not taken
  // from the fixture.
  auto opened = open_trust_store(production_trust_file);
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ((*opened)->path(), scratch_.path() / "home" / ".tessaline" / production_trust_file);
  EXPECT_TRUE(fs::exists((*opened)->path()));
  EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(FileTrustStoreTest, WithoutUserprofileOrHomeNothingOpens) {
  ::tessaline::testing::ScopedEnvironment no_profile("USERPROFILE", std::nullopt), no_home("HOME", std::nullopt);
  auto opened = open_trust_store(production_trust_file);
  ASSERT_FALSE(opened);
  // The message names USERPROFILE although HOME was missing as well.
  EXPECT_EQ(opened.error().message, "USERPROFILE is unavailable");
  EXPECT_FALSE(fs::exists(folder()));
}

// A first opening has no earlier state to keep, so there is no backup yet. The file is readable by
// its owner alone, and so is the folder.
TEST_F(FileTrustStoreTest, FirstOpenCreatesOnlyTheFileWithIdAndSeed) {
  auto store = open_ok();
  ASSERT_TRUE(store);
  EXPECT_EQ(store->path(), file());
  EXPECT_TRUE(fs::exists(file()));
  EXPECT_FALSE(fs::exists(backup()));
  EXPECT_EQ(mode_of(file()), 0600u);
  EXPECT_EQ(mode_of(folder()), 0700u);
  const auto stored = decrypt(file());
  EXPECT_EQ(stored.local_id, store->local_id().value());
  EXPECT_TRUE(stored.signing_seed);
  EXPECT_TRUE(stored.peers.empty());
  // The lab store is a separate store with an identity of its own.
  auto lab = open_trust_store(lab_trust_file, TrustStoreServices{protection_, &crypto::system_random()});
  // Both stores share the folder and the protection; the file name alone keeps them apart.
  ASSERT_TRUE(lab);
  EXPECT_EQ((*lab)->path(), folder() / "direct-trust-lab.dat");
  EXPECT_NE((*lab)->local_id().value(), store->local_id().value());
}

TEST_F(FileTrustStoreTest, OpeningTheProductionStoreUsesTheCurrentUser) {
  auto store = open_production_trust_store();
  ASSERT_TRUE(store) << store.error().message;
  EXPECT_EQ((*store)->path(), file());
  // The fixture's protection can read a file written through the function's own, so both use the
  // same user's key.
  EXPECT_EQ(decrypt(file()).local_id, (*store)->local_id().value());
}

// One change moves the states along by one: the file's old content, without the peer, is now in
// the backup, and the file has the peer.
TEST_F(FileTrustStoreTest, AChangeLeavesTheOldStateInTheBackupAndTheNewInTheFile) {
  auto store = open_ok();
  const auto before = decrypt(file());
  ASSERT_TRUE(store->save_peer(sample_peer(1, "one")));
  EXPECT_EQ(decrypt(backup()), before);
  auto after = before;
  after.peers.push_back(sample_peer(1, "one"));
  EXPECT_EQ(decrypt(file()), after);
  EXPECT_EQ(mode_of(backup()), 0600u);
  // Reopening reads the file as it is and writes nothing.
  const auto bytes = read_bytes(file());
  auto reopened = open_ok();
  EXPECT_EQ(reopened->peers().value(), after.peers);
  // Equal bytes prove that nothing was written: even the same data would be encrypted differently
  // the second time.
  EXPECT_EQ(read_bytes(file()), bytes);
}

// A missing file isn't damage: the backup's content is written to the file again, nothing is
// logged, and there is nothing to set aside.
TEST_F(FileTrustStoreTest, AMissingFileIsRestoredFromTheBackupWithoutAWarning) {
  auto data = sample_store();
  plant(backup(), data);
  ::tessaline::testing::LogCapture log;
  auto store = open_ok();
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(store->peers().value(), data.peers);
  EXPECT_EQ(decrypt(file()), data);
  EXPECT_FALSE(fs::exists(corrupt()));
}

// load_trust_file differs from opening in one case: with neither file nor backup it fails, where
// opening would make a new identity. With a backup both restore the file.
TEST_F(FileTrustStoreTest, LoadingNeverCreatesAStoreButStillRestoresFromTheBackup) {
  const TrustStoreServices services{protection_, &crypto::system_random()};
  auto missing = load_trust_file(production_trust_file, services);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "trust store " + file().string() + " does not exist");
  EXPECT_FALSE(fs::exists(file()));

  auto data = sample_store();
  plant(backup(), data);
  auto restored = load_trust_file(production_trust_file, services);
  ASSERT_TRUE(restored) << restored.error().message;
  EXPECT_EQ((*restored)->peers().value(), data.peers);
  EXPECT_EQ(decrypt(file()), data);
}

// One way to damage the main file. The table is built before any fixture exists, so each entry is
// a function that gets the running test and uses its helpers.
struct DamagedCase {
  std::string name;
  std::function<void(FileTrustStoreTest&)> damage;
};

class FileTrustStoreRecovery : public FileTrustStoreTest, public ::testing::WithParamInterface<DamagedCase> {};

// In each case a good backup lies beside a main file that can be read but not understood. The
// store must come up with the backup's peers, write them to the main file, and keep the damaged
// bytes under the .corrupt name.
TEST_P(FileTrustStoreRecovery, FallsBackToTheBackupAndSetsTheDamagedFileAside) {
  const auto backed_up = sample_store();
  plant(backup(), backed_up);
  GetParam().damage(*this);
  // Taken before the opening, which moves these bytes away.
  const auto damaged_bytes = read_bytes(file());
  // The expected reason comes from reading the damaged file here, so the table needs no error
  // texts. The ASSERT below also catches an entry that does no damage.
  const auto why = unprotect_for_user(*protection_, file());
  ASSERT_FALSE(why);

  ::tessaline::testing::LogCapture log;
  auto store = open_ok();
  ASSERT_TRUE(store);
  EXPECT_THAT(log.lines(), ::testing::ElementsAre("warning [trust] recovering " + file().string() +
                                                  " from backup after: " + why.error().message));
  EXPECT_EQ(store->peers().value(), backed_up.peers);
  EXPECT_EQ(decrypt(file()), backed_up);
  EXPECT_EQ(read_bytes(corrupt()), damaged_bytes);
  EXPECT_EQ(decrypt(backup()), backed_up);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, FileTrustStoreRecovery,
    ::testing::Values(
        DamagedCase{"truncated",
                    [](FileTrustStoreTest& test) {
                      auto& self = test;
                      self.plant(self.file(), testing::sample_store());
                      const auto bytes = read_bytes(self.file());
                      // Half of a valid protected file: the start is genuine, the rest is missing.
                      write_bytes(self.file(), bytes.substr(0, bytes.size() / 2));
                    }},
        DamagedCase{"empty", [](FileTrustStoreTest& test) { write_bytes(test.file(), ""); }},
        DamagedCase{"plain_json",
                    [](FileTrustStoreTest& test) { write_bytes(test.file(), R"({"local_id":[],"peers":[]})"); }},
        DamagedCase{"another_users_key",
                    [](FileTrustStoreTest& test) {
                      auto& self = test;
                      auto theirs = testing::sample_store();
                      // Without peers this store differs from the backup, so the test would notice
                      // if the foreign file were accepted.
                      theirs.peers.clear();
                      write_bytes(self.file(), self.foreign_blob(theirs));
                    }},
        DamagedCase{"peer_id_of_15",
                    [](FileTrustStoreTest& test) {
                      auto& self = test;
                      // Decrypts properly but has a peer id of 15 bytes where 16 are required, so
                      // the fault is found in the content and not by the protection.
                      self.plant_json(self.file(), "{\"local_id\":" + testing::byte_list(16, 0) +
                                                       ",\"peers\":[{\"peer_id\":" + testing::byte_list(15, 0) +
                                                       ",\"name\":\"n\",\"secret\":" + testing::byte_list(32, 0) +
                                                       "}]}");
                    }},
        DamagedCase{"duplicate_name",
                    [](FileTrustStoreTest& test) {
                      auto& self = test;
                      // The key "name" occurs twice in one peer. That counts as damage; neither
                      // value is picked.
                      self.plant_json(self.file(), "{\"local_id\":" + testing::byte_list(16, 0) +
                                                       ",\"peers\":[{\"peer_id\":" + testing::byte_list(16, 0) +
                                                       ",\"name\":\"a\",\"name\":\"b\",\"secret\":" +
                                                       testing::byte_list(32, 0) + "}]}");
                    }}),
    [](const auto& info) { return info.param.name; });

// Spells out the warning for a file cut to 10 bytes. The table test above takes its expected text
// from the same function the store uses, and so would not notice a change of wording.
TEST_F(FileTrustStoreTest, TheWarningNamesTheDataProtectionErrorForATruncatedFile) {
  plant(backup(), sample_store());
  plant(file(), sample_store());
  const auto bytes = read_bytes(file());
  write_bytes(file(), bytes.substr(0, 10));
  ::tessaline::testing::LogCapture log;
  ASSERT_TRUE(open_ok());
  EXPECT_THAT(log.lines(), ::testing::ElementsAre("warning [trust] recovering " + file().string() +
                                                  " from backup after: protected data is damaged or was protected "
                                                  "for another user"));
}

// With no backup to fall back on, the damaged file stays in its place. Moved aside, it would leave
// nothing behind, and the next opening would create a new identity.
TEST_F(FileTrustStoreTest, ADamagedFileWithoutBackupFailsAndStaysAsItIs) {
  plant_json(file(), "{\"local_id\":" + testing::byte_list(16, 0) +
                         ",\"peers\":[{\"peer_id\":" + testing::byte_list(15, 0) + "}]}");
  const auto bytes = read_bytes(file());
  auto opened = open();
  ASSERT_FALSE(opened);
  EXPECT_THAT(opened.error().message, ::testing::StartsWith("invalid length 15, expected an array of length 16 at "));
  EXPECT_EQ(read_bytes(file()), bytes);
  EXPECT_FALSE(fs::exists(corrupt()));
  EXPECT_FALSE(fs::exists(backup()));
}

// The file isn't protected data at all; the backup decrypts, but holds an empty array instead of a
// store. The error reported is the backup's, and the file isn't set aside, since there is nothing
// good to put in its place.
TEST_F(FileTrustStoreTest, FileAndBackupBothUnreadableFailWithTheBackupsError) {
  write_bytes(file(), "damaged");
  plant_json(backup(), "[]");
  auto opened = open();
  ASSERT_FALSE(opened);
  EXPECT_THAT(opened.error().message,
              ::testing::StartsWith("invalid length 0, expected struct StoreData with 5 elements at "));
  EXPECT_EQ(read_bytes(file()), "damaged");
  EXPECT_FALSE(fs::exists(corrupt()));
}

TEST_F(FileTrustStoreTest, AFileThatCannotBeReadIsNeverReplacedFromTheBackup) {
  // A folder where the file should be: it is there, but reading it fails, which says nothing about its content.
  fs::create_directories(file());
  plant(backup(), sample_store());
  ::tessaline::testing::LogCapture log;
  // The backup is valid, yet it isn't used: recovery is for content that was read and found
  // damaged. The opening fails with the system's own error and logs no warning.
  auto opened = open();
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message, "Is a directory (os error 21)");
  EXPECT_TRUE(log.lines().empty());
  EXPECT_TRUE(fs::is_directory(file()));
  EXPECT_EQ(decrypt(backup()), sample_store());
}

TEST_F(FileTrustStoreTest, AFileThatCannotEvenBeLookedAtIsNotTakenForMissing) {
  // A link to itself: the name is taken, but its metadata cannot be read. Starting afresh would write over it.
  fs::create_directories(folder());
  // Following the link never reaches a file, so asking for its status gives an error and not the
  // answer "not found". Just the second would allow a new store to be created.
  fs::create_symlink(file(), file());
  auto opened = open();
  ASSERT_FALSE(opened);
  EXPECT_THAT(opened.error().message, ::testing::StartsWith(file().string() + ": "));
  // is_symlink looks at the link itself, which still works where following it fails.
  EXPECT_TRUE(fs::is_symlink(file()));
  EXPECT_FALSE(fs::exists(backup()));
}

// Opening a store without a seed writes the file at once, with the new seed added and the id and
// peers kept. This write leaves no backup behind, unlike a change made through the store.
TEST_F(FileTrustStoreTest, AStoreWithoutSeedGainsOneAndKeepsItsLocalId) {
  auto older = sample_store();
  older.signing_seed.reset();
  plant(file(), older);
  auto store = open_ok();
  const auto written = decrypt(file());
  ASSERT_TRUE(written.signing_seed);
  EXPECT_EQ(written.local_id, older.local_id);
  EXPECT_EQ(written.peers, older.peers);
  EXPECT_FALSE(fs::exists(backup()));
  const auto identity = store->wireless_identity().value();
  // The identity is derived from the local id together with the seed, so both have to be the ones
  // on disk.
  EXPECT_EQ(identity.public_key(), wireless::identity_from_seed(older.local_id, *written.signing_seed).public_key());
}

TEST_F(FileTrustStoreTest, UnknownKeysAndAbsentPeerFieldsAreGoneAfterTheNextWrite) {
  // There is no signing seed in this text, so opening adds one and thereby writes the file; no
  // further change is needed to see what is kept.
  plant_json(file(), "{\"local_id\":" + testing::byte_list(16, 0) +
                         ",\"future\":1,\"peers\":[{\"peer_id\":" + testing::byte_list(16, 1) +
                         ",\"name\":\"n\",\"secret\":" + testing::byte_list(32, 0) + ",\"color\":\"red\"}]}");
  auto store = open_ok();
  const auto peer = store->peers().value().at(0);
  // Fields that the text leaves out are read as absent or as their default value.
  EXPECT_FALSE(peer.endpoint);
  EXPECT_EQ(peer.wake, protocol::Wake{});
  const auto blob = read_bytes(file());
  const auto plain = protection_->unprotect({reinterpret_cast<const std::uint8_t*>(blob.data()), blob.size()});
  ASSERT_TRUE(plain);
  const std::string text(plain->begin(), plain->end());
  // The two unknown keys were dropped on reading. The absent optional fields are left out
  // altogether, not written as null.
  EXPECT_EQ(text.find("future"), std::string::npos);
  EXPECT_EQ(text.find("color"), std::string::npos);
  EXPECT_EQ(text.find("endpoint"), std::string::npos);
  EXPECT_EQ(text.find("signing_key"), std::string::npos);
}

// Opening needs two fills for a new store, the local id and then the seed. Whichever fails, no
// file is written, so a store with an id but no seed is never left behind by a failed opening.
TEST_F(FileTrustStoreTest, AFailingGeneratorFailsTheOpening) {
  FailingRandom broken;
  auto fresh = open(&broken);
  ASSERT_FALSE(fresh);
  EXPECT_EQ(fresh.error().message, "system random generator failed");
  EXPECT_FALSE(fs::exists(file()));

  // The local id was made, the seed was not.
  RandomThatRunsOut one_fill(1);
  EXPECT_EQ(open(&one_fill).error().message, "system random generator failed");
  EXPECT_FALSE(fs::exists(file()));

  auto older = sample_store();
  older.signing_seed.reset();
  plant(file(), older);
  const auto bytes = read_bytes(file());
  // The same holds for adding a seed to an existing store: the error comes before the write, and
  // the file keeps its bytes.
  EXPECT_EQ(open(&broken).error().message, "system random generator failed");
  EXPECT_EQ(read_bytes(file()), bytes);
}

// Two openings of the same file give the same public key, once through the member function and
// once through the free function.
TEST_F(FileTrustStoreTest, TheWirelessIdentityIsStableAcrossRuns) {
  const auto first = open_ok()->wireless_identity().value();
  const auto stored = decrypt(file());
  auto second = wireless_identity(*open_ok());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->public_key(), first.public_key());
  EXPECT_EQ(second->local_id(), stored.local_id);
  EXPECT_EQ(first.public_key(), wireless::identity_from_seed(stored.local_id, *stored.signing_seed).public_key());
}

TEST_F(FileTrustStoreTest, AStoreWithoutSeedHasNoIdentity) {
  auto data = sample_store();
  data.signing_seed.reset();
  // Constructed directly, because opening the file would add the missing seed.
  FileTrustStore store(file(), data, protection_);
  EXPECT_EQ(store.wireless_identity().error().message, "wireless identity unavailable");
  store.poison_for_tests();
  // The lock is taken before the seed is looked for, so the poisoned lock now decides the error.
  EXPECT_EQ(store.wireless_identity().error().message, "trust store lock poisoned");
}

// Remembering an identity reports success even if it stores nothing. The file and the backup are
// both compared, as a write would touch both.
TEST_F(FileTrustStoreTest, RememberingAUsbIdentityWritesOnlyWhenSomethingChanges) {
  auto store = open_ok();
  ASSERT_TRUE(store->save_peer(sample_peer(1, "one")));
  const auto file_bytes = read_bytes(file());
  const auto backup_bytes = read_bytes(backup());
  // An unknown peer: nothing written.
  ASSERT_TRUE(store->remember_usb_identity("dev", UsbIdentity{"x", filled<16>(9)}));
  EXPECT_EQ(read_bytes(file()), file_bytes);
  EXPECT_EQ(read_bytes(backup()), backup_bytes);
  // The first time writes (every write has a fresh nonce), the same identity again does not.
  ASSERT_TRUE(store->remember_usb_identity("dev", UsbIdentity{"x", filled<16>(1)}));
  const auto once_file = read_bytes(file());
  const auto once_backup = read_bytes(backup());
  EXPECT_NE(once_file, file_bytes);
  ASSERT_TRUE(store->remember_usb_identity("dev", UsbIdentity{"x", filled<16>(1)}));
  EXPECT_EQ(read_bytes(file()), once_file);
  EXPECT_EQ(read_bytes(backup()), once_backup);
}

// Two calls for an unknown peer: remembering its identity succeeds without effect, marking it
// authenticated is an error. Neither may write, which the missing backup shows as well.
TEST_F(FileTrustStoreTest, AnUnknownPeersIdentityOnAFreshStoreCreatesNoBackup) {
  auto store = open_ok();
  const auto bytes = read_bytes(file());
  ASSERT_TRUE(store->remember_usb_identity("dev", UsbIdentity{"x", filled<16>(9)}));
  ASSERT_FALSE(store->mark_peer_authenticated(filled<16>(9), std::nullopt));
  EXPECT_EQ(read_bytes(file()), bytes);
  EXPECT_FALSE(fs::exists(backup()));
}

// Clearing a hold that isn't set and removing a peer that isn't there change nothing, yet both
// write.
TEST_F(FileTrustStoreTest, HoldAndRemovalSaveEveryTime) {
  auto store = open_ok();
  const auto bytes = read_bytes(file());
  ASSERT_TRUE(store->set_usb_hold(std::nullopt));
  const auto after_hold = read_bytes(file());
  EXPECT_NE(after_hold, bytes);
  ASSERT_TRUE(store->remove_peer(filled<16>(4)));
  EXPECT_NE(read_bytes(file()), after_hold);
  // The content is the same in both files although their bytes differ, since the last write
  // replaced a state with an equal one.
  EXPECT_EQ(decrypt(file()), decrypt(backup()));
}

TEST_F(FileTrustStoreTest, AFailedBackupWriteLeavesMemoryAndFileUnchanged) {
  auto store = open_ok();
  ASSERT_TRUE(store->save_peer(sample_peer(1, "one")));
  fs::remove(backup());
  // A folder with something in it now has the backup's name, and a file can't be moved over it.
  fs::create_directories(backup() / "blocker");
  const auto bytes = read_bytes(file());
  auto saved = store->save_peer(sample_peer(2, "two"));
  ASSERT_FALSE(saved);
  EXPECT_FALSE(saved.error().message.empty());
  EXPECT_EQ(store->peers().value().size(), 1u);
  // The backup is written before the main file, so its failure stops the change before the file or
  // the peers in memory are touched.
  EXPECT_EQ(read_bytes(file()), bytes);
}

TEST_F(FileTrustStoreTest, AFailedFileWriteLeavesMemoryUnchangedAndTheBackupAtThePreviousState) {
  auto store = open_ok();
  ASSERT_TRUE(store->save_peer(sample_peer(1, "one")));
  const auto previous = decrypt(file());
  const auto target = file();
  // The fault hits moves onto the main file alone. The backup, written just before, still gets
  // through.
  platform::set_move_fault([target](const fs::path&, const fs::path& to) -> std::optional<platform::FileFailure> {
    if (to == target)
      return platform::FileFailure{"Read-only file system (os error 30)", platform::FileFailureKind::other};
    return std::nullopt;
  });
  // All four changes are made while this list is built, before the loop body first runs; the loop
  // then looks at their results.
  for (auto attempt : {store->save_peer(sample_peer(2, "two")), store->remove_peer(filled<16>(1)),
                       store->set_usb_hold(UsbHold{1, "S", filled<16>(1)}),
                       store->replace_peer(sample_peer(1, "renamed"), std::nullopt)}) {
    ASSERT_FALSE(attempt);
    EXPECT_THAT(attempt.error().message, ::testing::HasSubstr("Read-only file system (os error 30)"));
  }
  platform::set_move_fault(nullptr);
  EXPECT_EQ(store->peers().value(), previous.peers);
  EXPECT_FALSE(store->usb_hold().value());
  EXPECT_EQ(decrypt(file()), previous);
  // Before the failed changes the backup held the store without peers. They brought it up to the
  // state with peer "one", which is what the file still holds, so both are now equal.
  EXPECT_EQ(decrypt(backup()), previous);
}

// Any operation on a poisoned store must return an error, not old data. Two texts are in use: one
// for the USB identity and hold calls, the other for the peer and local id calls.
TEST_F(FileTrustStoreTest, APoisonedLockFailsEveryOperationWithItsText) {
  auto store = open_ok();
  ASSERT_TRUE(store->save_peer(sample_peer(1, "one")));
  store->poison_for_tests();
  const std::string usb = "poisoned lock: another task failed inside";
  const std::string trust = "trust store lock poisoned";
  const auto peer = sample_peer(1, "one");
  // A call that succeeds by mistake turns into "<success>", so the comparison shows it instead of
  // reading an error that isn't there.
  const auto text = [](const auto& result) { return result ? std::string("<success>") : result.error().message; };
  const std::vector<std::pair<std::string, std::string>> results{
      {usb, text(store->usb_identity("k"))},
      {usb, text(store->remember_usb_identity("k", UsbIdentity{"n", std::nullopt}))},
      {usb, text(store->usb_hold())},
      {usb, text(store->set_usb_hold(std::nullopt))},
      {trust, text(store->mark_peer_authenticated(peer.peer_id, std::nullopt))},
      {trust, text(store->set_peer_wake(peer, protocol::Wake{1, false, false}))},
      {trust, text(store->local_id())},
      {trust, text(store->peer(peer.peer_id))},
      {trust, text(store->peers())},
      {trust, text(store->peer_by_endpoint("e"))},
      {trust, text(store->save_peer(peer))},
      {trust, text(store->replace_peer(peer, std::nullopt))},
      {trust, text(store->remove_peer(peer.peer_id))},
  };
  // Counted from 1 in the message, in the order of the list above.
  for (std::size_t i = 0; i < results.size(); ++i)
    EXPECT_EQ(results[i].second, results[i].first) << "operation " << i + 1;
}

} // namespace
} // namespace tessaline::trust
