#include "app/update/updater_handoff.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/update/update_handover.hpp"
#include "app/update/update_job_creation.hpp"
#include "app/update/update_record_writers.hpp"
#include "app/update/update_state_files.hpp"
#include "platform/file_replace.hpp"
#include "platform/file_streams.hpp"
#include "tests/app/update/handoff_support.hpp"

namespace tessaline::update {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string verdict(const auto& result) { return result ? "ok" : result.error().message; }
std::string handed(const Result<bool>& result) {
  return result ? (*result ? "cancelled" : "handed over") : result.error().message;
}

const files::Sleeper real_sleep = [](std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); };

class HandOff : public ::testing::Test, protected test::InstalledUpdate {
protected:
  HandOffServices services(const Clock& clock = system_clock(), const files::Sleeper& sleep = real_sleep) {
    return HandOffServices{*facts,
                           [this] { return check_install_path(install); },
                           trust,
                           {clock, sleep},
                           test::system_launcher(),
                           random,
                           "0.3.0",
                           &package_state};
  }
  Result<bool> hand_off(PackageKind kind = PackageKind::portable) {
    const StagedUpdate update = staged(kind);
    auto result = hand_off_to_updater(update, services());
    remember(result);
    return result;
  }
  void remember(const Result<bool>& result) {
    if (!result)
      messages.push_back(result.error().message);
  }
  fs::path job_folder() const { return updates() / random.hex(0); }
  Journal journal() const { return read_journal_file(job_folder() / "journal.json").value(); }
  std::string id() const { return random.hex(0); }
  std::string token() const { return random.hex(1); }
  std::string sha_of(const fs::path& file) const { return test::run_tool({"sha256sum", file.string()}).substr(0, 64); }
  void make_installer_installation() {
    testing::write_bytes(install / "unins000.exe", "uninstaller");
    testing::write_bytes(install / "unins000.dat", "log");
    facts = platform::make_fixed_install_facts({.installer_location = std::optional<std::string>(install.string())});
  }
  // Until a stub's record has a line starting so.
  bool wait_for_record(const std::string& start) const {
    for (int attempt = 0; attempt < 500; ++attempt) {
      for (const auto& line : stub_record())
        if (line.starts_with(start))
          return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  std::unique_ptr<platform::InstallFacts> facts = platform::make_fixed_install_facts({});
  ReceiptTrust trust = test::test_receipt_trust();
  test::RecordingRandom random;
  PackageIdentityState package_state;
  platform::ChildProcess receiver = start_receiver(install / "tessaline-app.exe");
  std::vector<std::string> messages;
};

TEST_F(HandOff, APortableJobIsTakenOverByTheStartedUpdater) {
  ASSERT_EQ(handed(hand_off()), "handed over");
  const fs::path folder = job_folder();
  const VerifiedManifest receipt = test::verified(candidate);
  const auto& portable = artifact_for_kind(receipt, PackageKind::portable);
  EXPECT_EQ(sha_of(folder / "portable.zip"), portable.sha256);
  EXPECT_EQ(sha_of(folder / "tessaline-updater.exe"), test::sha_hex(installed.at("tessaline-updater.exe")));
  EXPECT_NE(test::sha_hex(installed.at("tessaline-updater.exe")),
            test::sha_hex(test::candidate_payload().at("tessaline-updater.exe")));
  for (const char* name : {"portable.zip", "tessaline-updater.exe"})
    EXPECT_EQ(platform::read_file_stream(folder / name, "Zone.Identifier").value_or(""),
              "[ZoneTransfer]\r\nZoneId=3\r\n")
        << name;
  EXPECT_FALSE(fs::exists(folder / "rollback-setup.exe"));
  EXPECT_EQ(fs::status(folder / "tessaline-updater.exe").permissions(), fs::perms::owner_all);

  const auto lines = stub_record();
  ASSERT_GE(lines.size(), 2u);
  const std::string started = lines[0].substr(lines[0].find(' ') + 1);
  EXPECT_EQ(started, "--job " + id() + " --token " + token() + " in " + folder.string());
  EXPECT_EQ(lines[1], "ack: ok");
  auto ack = read_ack_file(folder / "helper-ready.json");
  ASSERT_TRUE(ack) << verdict(ack);
  EXPECT_EQ(std::to_string(ack->process.pid), lines[0].substr(0, lines[0].find(' ')));
  EXPECT_EQ(journal().phase, JobPhase::prepared);

  // The packages verified in place, and the rollback installer only once it is there.
  auto context = open_update_job(id(), token(), trust);
  ASSERT_TRUE(context) << verdict(context);
  EXPECT_EQ(verdict(select_package_artifact(*context, false)), "ok");
  testing::write_bytes(folder / "rollback-setup.exe", current.setup);
  auto rollback = select_package_artifact(*context, true);
  ASSERT_TRUE(rollback) << verdict(rollback);
  EXPECT_EQ(rollback->path, folder / "rollback-setup.exe");
  std::string changed = current.setup;
  changed[7] = 'x';
  fs::remove(folder / "rollback-setup.exe");
  testing::write_bytes(folder / "rollback-setup.exe", changed);
  EXPECT_EQ(verdict(select_package_artifact(*context, true)), "update file digest mismatch");
}

TEST_F(HandOff, AnInstallerJobAlsoGetsTheRollbackInstaller) {
  make_installer_installation();
  ASSERT_EQ(handed(hand_off(PackageKind::installer)), "handed over");
  const fs::path folder = job_folder();
  EXPECT_EQ(sha_of(folder / "setup.exe"), test::sha_hex(candidate.setup));
  EXPECT_EQ(sha_of(folder / "rollback-setup.exe"), test::sha_hex(current.setup));
  EXPECT_EQ(sha_of(folder / "tessaline-updater.exe"), test::sha_hex(installed.at("tessaline-updater.exe")));
  for (const char* name : {"setup.exe", "rollback-setup.exe", "tessaline-updater.exe"})
    EXPECT_TRUE(platform::read_file_stream(folder / name, "Zone.Identifier")) << name;
  EXPECT_FALSE(fs::exists(folder / "portable.zip"));
  auto context = open_update_job(id(), token(), trust).value();
  EXPECT_EQ(context.job.kind, PackageKind::installer);
  EXPECT_EQ(verdict(select_package_artifact(context, false)), "ok");
  EXPECT_EQ(verdict(select_package_artifact(context, true)), "ok");
}

TEST_F(HandOff, TheSettingsWindowsAcknowledgementPassesTheUpdatersCheck) {
  ASSERT_EQ(handed(hand_off()), "handed over");
  const fs::path settings = install / "tessaline-settings.exe";
  auto window = platform::ChildProcess::start(
                    {{settings.string(), "ui-ack", id(), token(), "ui-self.json"}, {}, false, true, false})
                    .value();
  EXPECT_EQ(window.read_stdout_line(30s).value().value_or(""), "ok");
  const auto context = open_update_job(id(), token(), trust).value();
  auto ack = read_ack_file(job_folder() / ("ui-" + std::to_string(window.id()) + ".json"));
  ASSERT_TRUE(ack) << verdict(ack);
  EXPECT_EQ(ack->process.pid, static_cast<std::uint32_t>(window.id()));
  EXPECT_EQ(ack->process.executable, fs::canonical(settings));
  EXPECT_EQ(verdict(verify_ack(*ack, context, "ui-saved", ack->process, context.source, "tessaline-settings.exe")),
            "ok");

  auto other = platform::ChildProcess::start(
                   {{settings.string(), "ui-ack", id(), token(), "ui-" + std::to_string(receiver.id()) + ".json"},
                    {},
                    false,
                    true,
                    false})
                   .value();
  EXPECT_EQ(other.read_stdout_line(30s).value().value_or(""), "error invalid ACK destination");
}

TEST_F(HandOff, AnUpdaterThatExitsRevokesTheConsent) {
  testing::ScopedEnvironment exits{"TESSALINE_STUB_MODE", std::string("exit")};
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(handed(hand_off()), "handoff failed; installation consent was revoked: updater exited before taking "
                                "ownership");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_EQ(journal().phase, JobPhase::cancelled);
  EXPECT_EQ(journal().message, "Cancelled before installation");
}

TEST_F(HandOff, ASilentUpdaterHasThirtySecondsAndForeignAcknowledgementsDoNotCount) {
  testing::ScopedEnvironment silent{"TESSALINE_STUB_MODE", std::string("silent")};
  test::VirtualWait wait;
  wait.clock.set_unix_millis(system_clock().unix_millis());
  std::optional<platform::ChildProcess> earlier;
  const files::Sleeper sleep = [&](std::chrono::milliseconds delay) {
    if (wait.sleeps == 1) {
      // An acknowledgement this test writes itself, in the job's own form.
      auto context = open_update_job(id(), token(), trust).value();
      EXPECT_EQ(verdict(write_update_ack(context, "helper-ready.json", "helper", "0.3.0")), "ok");
    }
    if (wait.sleeps == 2) {
      // Another updater of the same job, started from the job folder, acknowledging for itself.
      earlier = platform::ChildProcess::start(
                    {{(job_folder() / "tessaline-updater.exe").string(), "--job", id(), "--token", token()},
                     {"TESSALINE_STUB_MODE=ack"},
                     false,
                     false,
                     false})
                    .value();
      EXPECT_TRUE(wait_for_record("ack: ok"));
    }
    wait.sleep(delay);
  };
  const StagedUpdate update = staged(PackageKind::portable);
  auto result = hand_off_to_updater(update, services(wait.clock, sleep));
  remember(result);
  EXPECT_EQ(handed(result), "handoff failed; installation consent was revoked: updater did not acknowledge the "
                            "handoff");
  EXPECT_EQ(wait.sleeps, 300); // one 30 s deadline from the start of the wait
  EXPECT_EQ(journal().phase, JobPhase::cancelled);
  ASSERT_TRUE(earlier);

  // The updater, still running, is refused its start of the installation.
  testing::write_bytes(scratch.path() / "close", "");
  EXPECT_TRUE(wait_for_record("closing: terminal update job cannot transition"));
  EXPECT_EQ(journal().phase, JobPhase::cancelled);
}

TEST_F(HandOff, AnUpdaterThatHasBegunCannotBeRevoked) {
  testing::ScopedEnvironment applying{"TESSALINE_STUB_MODE", std::string("apply-then-exit")};
  EXPECT_EQ(handed(hand_off()), "handoff failed but consent could not be revoked: illegal updater phase transition; "
                                "check the updater window: updater exited before taking ownership");
  EXPECT_EQ(journal().phase, JobPhase::applying);
  EXPECT_TRUE(journal().mutated);
}

TEST_F(HandOff, ACachedPackageThatChangedIsNeverCopied) {
  make_installer_installation();
  const StagedUpdate update = staged(PackageKind::installer);
  fs::remove(update.cache_folder() / "setup.exe");
  testing::write_bytes(update.cache_folder() / "setup.exe", std::string(candidate.setup.size(), 'S'));
  auto result = hand_off_to_updater(update, services());
  remember(result);
  EXPECT_EQ(handed(result), "handoff failed; installation consent was revoked: update file digest mismatch");
  EXPECT_FALSE(fs::exists(job_folder() / "setup.exe"));
  EXPECT_FALSE(fs::exists(job_folder() / "tessaline-updater.exe"));
  EXPECT_EQ(journal().phase, JobPhase::cancelled);
  EXPECT_TRUE(stub_record().empty());
}

TEST_F(HandOff, ADeclinedElevationPromptCancelsWithoutAnError) {
  testing::write_bytes(scratch.path() / "dialogs", "elevation cancel\n");
  {
    testing::ScopedEnvironment script{"TESSALINE_DIALOG_SCRIPT", (scratch.path() / "dialogs").string()};
    EXPECT_EQ(handed(hand_off()), "cancelled");
  }
  const fs::path first = job_folder();
  EXPECT_EQ(journal().phase, JobPhase::cancelled);
  EXPECT_TRUE(stub_record().empty());
  ASSERT_EQ(handed(hand_off()), "handed over");
  EXPECT_NE(updates() / random.hex(2), first);
  EXPECT_EQ(job_folders().size(), 2u);
}

TEST_F(HandOff, ErrorsBeforeTheJobExistsRevokeNothing) {
  facts = platform::make_fixed_install_facts({.package = platform::PackageIdentity::packaged});
  {
    PackageIdentityState fresh;
    auto with = services();
    with.package_state = &fresh;
    const StagedUpdate update = staged(PackageKind::portable);
    EXPECT_EQ(handed(hand_off_to_updater(update, with)), "in-app updates are unavailable for this installation");
  }
  facts = platform::make_fixed_install_facts({});
  {
    auto with = services();
    with.installation_folder = [] { return check_install_path("Tessaline"); };
    const StagedUpdate update = staged(PackageKind::portable);
    EXPECT_EQ(handed(hand_off_to_updater(update, with)), "installation path must be absolute");
  }
  EXPECT_TRUE(job_folders().empty());
  {
    auto with = services();
    with.trust.hosts.download_host = "elsewhere.tessaline.test"; // the job's receipts do not verify
    const StagedUpdate update = staged(PackageKind::portable);
    EXPECT_EQ(handed(hand_off_to_updater(update, with)), "untrusted artifact URL");
  }
  EXPECT_EQ(journal().phase, JobPhase::prepared);
  EXPECT_TRUE(stub_record().empty());
}

TEST_F(HandOff, NoTextNamesTheJobToken) {
  for (const char* mode : {"exit", "apply-then-exit"}) {
    testing::ScopedEnvironment stub{"TESSALINE_STUB_MODE", std::string(mode)};
    EXPECT_FALSE(hand_off());
    const std::string secret = random.hex(random.draws.size() - 1);
    for (const auto& message : messages)
      EXPECT_EQ(message.find(secret), std::string::npos) << message;
  }
}

TEST_F(HandOff, CheckedCopiesAndTheCancellation) {
  ASSERT_EQ(handed(hand_off()), "handed over");
  const fs::path folder = job_folder();
  const PayloadFile readme{"README.txt", installed.at("README.txt").size(), test::sha_hex(installed.at("README.txt"))};

  testing::write_bytes(folder / "copy.txt", "already here");
  EXPECT_EQ(verdict(copy_file_checked(install / "README.txt", folder / "copy.txt", readme)),
            "File exists (os error 17)");
  EXPECT_EQ(testing::read_bytes(folder / "copy.txt"), "already here");

  auto source = open_update_file(install / "README.txt").value();
  PayloadFile longer = readme;
  longer.size += 1;
  EXPECT_EQ(verdict(copy_open_file_checked(source, folder / "short.txt", longer)), "file copy length mismatch");

  auto context = open_update_job(id(), token(), trust).value();
  auto& files = context.source.manifest.artifacts[0].files;
  std::erase_if(files, [](const PayloadFile& f) { return f.path == "tessaline-updater.exe"; });
  auto& more = context.source.manifest.artifacts[1].files;
  std::erase_if(more, [](const PayloadFile& f) { return f.path == "tessaline-updater.exe"; });
  EXPECT_EQ(verdict(copy_job_helper(context)), "helper missing from current receipt");

  test::VirtualWait wait;
  wait.clock.set_unix_millis(system_clock().unix_millis());
  EXPECT_EQ(verdict(cancel_update_job(context, "Cancelled before installation", wait.timing())), "ok");
  const std::string cancelled = testing::read_bytes(folder / "journal.json");
  EXPECT_EQ(journal().phase, JobPhase::cancelled);
  EXPECT_EQ(verdict(cancel_update_job(context, "Another message", wait.timing())), "ok");
  EXPECT_EQ(testing::read_bytes(folder / "journal.json"), cancelled);

  platform::set_move_fault([](const fs::path&, const fs::path&) {
    return std::optional<platform::FileFailure>(
        platform::FileFailure{"Input/output error (os error 5)", platform::FileFailureKind::other});
  });
  EXPECT_EQ(verdict(cancel_update_job(context, "Cancelled before installation", wait.timing())),
            "Could not persist update journal (Cancelled): Input/output error (os error 5)");
  platform::set_move_fault(nullptr);
}

} // namespace
} // namespace tessaline::update
