#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/update/process_checks.hpp"
#include "app/update/update_state_files.hpp"
#include "platform/child_process.hpp"
#include "platform/install_facts.hpp"
#include "platform/registry.hpp"
#include "tests/support/cabled_ipad.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/file_events.hpp"
#include "tests/support/injection_log.hpp"
#include "tests/support/scratch_environment.hpp"
#include "tests/support/served_releases.hpp"
#include "tests/support/update_https_server.hpp"
#include "tests/support/update_installation.hpp"

// One update as the user lives it, with the real programs: a scratch installation of 0.3.0 whose receiver is the
// built one (running, an iPad on its cable drawing through it), whose updater is the built one and whose
// "tessaline-settings.exe" is the settings-side driver; 0.4.0 (the built tessaline-app-next) on the loopback update
// server. The test starts the driver, which hands the update to the installed updater, and reads what happened: the
// dialog's texts, the journal, the installation's files and the user's settings.
namespace tessaline::testing {

enum class UpdateKind { portable, installer };
// The installation's 0.3.0 "tessaline-settings.exe": the settings-side driver, or the built settings window itself
// (its page and questions scripted). 0.4.0's is always the driver, which a pane argument ends at once.
enum class SettingsProgram { driver, window };

// A program of the run, started through a shell that hands its place to it at once (so the process is the program
// itself), its standard output and error appended to files of their own: what it and every program it starts
// print outlives them all.
struct RunProgram {
  platform::ChildProcess process;
  std::filesystem::path output;
  std::filesystem::path errors;

  std::string printed() const { return read_bytes(output); }
  std::string printed_errors() const { return read_bytes(errors); }
};

namespace update_run_detail {

namespace fs = std::filesystem;

inline std::string exe_of(pid_t pid) {
  std::error_code error;
  const auto target = fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe", error);
  return error ? std::string() : target.string();
}

inline pid_t parent_of(pid_t pid) {
  std::istringstream stat(read_bytes(fs::path("/proc") / std::to_string(pid) / "stat"));
  std::string skip;
  pid_t parent = 0;
  // pid, (name), state, ppid; the name has no spaces in the programs of a run.
  stat >> skip >> skip >> skip >> parent;
  return parent;
}

// The live processes whose program lies under `folder`.
inline std::vector<pid_t> processes_under(const fs::path& folder) {
  std::vector<pid_t> found;
  std::error_code error;
  const std::string prefix = folder.string() + "/";
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (exe_of(pid).starts_with(prefix))
      found.push_back(pid);
  }
  return found;
}

inline std::string receipt_sums(const TestRelease& release, const std::string& kind) {
  const auto manifest = nlohmann::json::parse(release.manifest);
  std::string sums;
  for (const auto& artifact : manifest["artifacts"]) {
    if (artifact["kind"] != kind)
      continue;
    for (const auto& file : artifact["files"])
      sums += file["sha256"].get<std::string>() + "  " + file["path"].get<std::string>() + "\n";
  }
  return sums;
}

} // namespace update_run_detail

class UpdateRun : public ServedUpdateSession {
public:
  explicit UpdateRun(UpdateKind kind, SettingsProgram settings = SettingsProgram::driver)
      : kind_(kind), settings_(settings) {
    namespace fs = std::filesystem;
    // Programs the updater starts outlive the driver that started it; they come back to the test, which reaps them
    // and so learns the updater's exit code.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    fs::create_directories(logs());
    fs::create_directories(data_folder());
    installation.emplace(session.root(), version_files("0.3.0", programs_of("0.3.0")),
                         version_files("0.4.0", programs_of("0.4.0")), packages_of("0.3.0"), packages_of("0.4.0"));
    // The rollback setup's copy of 0.3.0.
    put_files(source_folder(), installation->current_files);
    if (kind_ == UpdateKind::installer) {
      for (const char* name : {"unins000.exe", "unins000.dat"})
        write_bytes(install() / name, "uninstaller\n");
      EXPECT_TRUE(platform::write_registry_text(platform::RegistryRoot::current_user,
                                                platform::installer_registration_key(), "InstallLocation",
                                                install().string()));
    }
    serve_releases(server, installation->candidate, installation->current);
    for (const auto& [name, bytes] : user_files_seed)
      write_bytes(data_folder() / name, bytes);
    write_bytes(dialog_script(), "");
  }

  ~UpdateRun() {
    namespace fs = std::filesystem;
    // Whatever still runs from the scratch folder (receivers, updaters, installers) goes, and is reaped when it came
    // back to the test.
    for (int round = 0; round < 3; ++round) {
      const auto left = update_run_detail::processes_under(session.root());
      if (left.empty())
        break;
      for (const pid_t pid : left) {
        // A program started by another one leads a group of its own, with what it started (a window's browser host).
        if (::getpgid(pid) == pid && pid != ::getpgrp())
          ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        ::kill(pid, SIGCONT); // a stopped process takes its kill once it runs again
      }
      for (const pid_t pid : left) {
        if (update_run_detail::parent_of(pid) == ::getpid()) {
          int status = 0;
          (void)::waitpid(pid, &status, 0);
        }
      }
      wait_for([&] { return update_run_detail::processes_under(session.root()).empty(); }, {}, std::chrono::seconds(5),
               std::chrono::milliseconds(20));
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  }
  UpdateRun(const UpdateRun&) = delete;
  UpdateRun& operator=(const UpdateRun&) = delete;

  // Starts a program of the installation as a user would; `environment` is added to the run's own.
  RunProgram start(const std::string& name, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment = {}) {
    return start_program(install() / name, arguments, environment);
  }
  // Any program of the run (a job folder's copy of the updater, say).
  RunProgram start_program(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment = {}) {
    const std::string name = program.filename().string();
    const std::string stem = name.substr(0, name.find('.')) + "-" + std::to_string(++starts_);
    return RunProgram{start_logged(program.string(), arguments, environment, stem), logs() / (stem + ".out"),
                      logs() / (stem + ".err")};
  }

  // The environment that holds the test installer until the test lets it go (let_installer_go).
  std::string installer_hold() const { return "TESSALINE_TEST_INSTALLER_WAIT=" + installer_release().string(); }
  void let_installer_go() const { write_bytes(installer_release(), ""); }
  std::filesystem::path installer_release() const { return session.root() / "installer-may-go"; }
  // Lets it go once the dialog has shown `text`: an installer as quick as the test's would otherwise be done
  // between two of the dialog's refreshes. False when the text never came.
  bool let_installer_go_once_shown(const std::string& text) const {
    const bool shown = wait_for_text(text);
    let_installer_go();
    return shown;
  }

  // Waits until the dialog has shown `text`; false when it has not within a minute.
  bool wait_for_text(const std::string& text) const {
    return wait_for(
        [&] {
          const auto texts = dialog_texts();
          return std::find(texts.begin(), texts.end(), text) != texts.end();
        },
        {logs()}, std::chrono::seconds(60));
  }

  // Holds the running receiver stopped, as one slow to close, and lets it go once the dialog has shown `text`: a
  // receiver and settings window that leave within one of the dialog's refreshes would pass the waiting text by.
  // False when the text never came.
  void hold_receiver() const { ::kill(receiver->process.id(), SIGSTOP); }
  bool let_receiver_go_once_shown(const std::string& text) const {
    const bool shown = wait_for_text(text);
    ::kill(receiver->process.id(), SIGCONT);
    return shown;
  }

  // The 0.3.0 receiver, once the iPad drew its first stroke through it; `environment` is added to the run's.
  void start_receiver(const std::vector<std::string>& environment = {}) {
    using namespace std::chrono_literals;
    receiver.emplace(start("tessaline-app.exe", {"--settings-already-open"}, environment));
    ASSERT_TRUE(wait_for([&] { return strokes() >= 1; }, {session.root()}, 30s)) << receiver_log();
    // The receiver's first start made its trust store; from here on nothing of the user's may change.
    user_files_before = user_files();
  }

  // The settings window's side: stages 0.4.0 and hands it to the installed updater, which gets `environment` too.
  void start_driver(const std::vector<std::string>& environment = {}) {
    driver.emplace(start("tessaline-settings.exe", {"--install-update", "0.4.0"}, environment));
  }

  // Waits until the driver has handed the job over (true) or ended without (false).
  bool wait_for_hand_over(std::chrono::milliseconds bound = std::chrono::seconds(60)) {
    wait_for(
        [&] {
          const std::string printed = driver->printed();
          return printed.find("handed over\n") != std::string::npos || printed.find("failed: ") != std::string::npos ||
                 !update::process_identity_by_pid(static_cast<std::uint32_t>(driver->process.id()));
        },
        {logs()}, bound, std::chrono::milliseconds(100));
    if (driver->printed().find("handed over\n") == std::string::npos)
      return false;
    note_token();
    return true;
  }

  // Keeps the job's token, to look for it in everything printed: the running updater's command line has it.
  void note_token() {
    if (const auto identity = updater())
      token = argument_after(command_line_of(static_cast<pid_t>(identity->pid)), "--token");
  }

  // A running process's arguments.
  static std::vector<std::string> command_line_of(pid_t pid) {
    const std::string raw = read_bytes(std::filesystem::path("/proc") / std::to_string(pid) / "cmdline");
    std::vector<std::string> words;
    std::size_t start = 0;
    for (std::size_t end; (end = raw.find('\0', start)) != std::string::npos; start = end + 1)
      words.push_back(raw.substr(start, end - start));
    return words;
  }
  static std::string argument_after(const std::vector<std::string>& words, std::string_view name) {
    for (std::size_t i = 0; i + 1 < words.size(); ++i)
      if (words[i] == name)
        return words[i + 1];
    return {};
  }

  // Nothing any program of the run printed, and nothing in the receiver's log, names the job's token.
  void expect_token_never_printed() const {
    ASSERT_EQ(token.size(), 64u) << "the updater's token was not seen";
    for (const auto& entry : std::filesystem::directory_iterator(logs()))
      EXPECT_EQ(read_bytes(entry.path()).find(token), std::string::npos) << entry.path();
    EXPECT_EQ(receiver_log().find(token), std::string::npos);
  }

  // The job's folder under LOCALAPPDATA (empty before there is one).
  std::filesystem::path job_folder() const {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(updates_folder(), error))
      if (std::filesystem::exists(entry.path() / "job.json"))
        return entry.path();
    return {};
  }

  // The process the updater's "helper-ready.json" names.
  std::optional<update::ProcessIdentity> updater() const {
    const auto ack = update::read_ack_file(job_folder() / "helper-ready.json");
    if (!ack)
      return std::nullopt;
    return ack->process;
  }

  // Waits until the updater has ended and gives its exit code; nothing when it does not end within `bound`, or when
  // its exit went to another parent.
  std::optional<int> wait_for_updater_exit(std::chrono::milliseconds bound = std::chrono::seconds(120)) {
    const auto identity = updater();
    if (!identity)
      return std::nullopt;
    const auto pid = static_cast<pid_t>(identity->pid);
    std::optional<int> code;
    wait_for(
        [&] {
          int status = 0;
          const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
          if (reaped == pid) {
            code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
          }
          return reaped < 0 && !update::process_identity_by_pid(identity->pid);
        },
        {}, bound, std::chrono::milliseconds(50));
    return code;
  }

  // Every content the headless dialog showed, in order, a repeated one once, as printed by the updaters of the
  // run (the driver's and any a receiver started for a recovery).
  std::vector<std::string> dialog_contents() const { return dialog_contents_in(all_errors()); }
  // The same, each content up to its first line feed.
  std::vector<std::string> dialog_texts() const { return dialog_texts_in(all_errors()); }
  static std::vector<std::string> dialog_texts_in(const std::string& printed) {
    std::vector<std::string> texts;
    for (const auto& content : dialog_contents_in(printed)) {
      std::string first = content.substr(0, content.find('\n'));
      if (texts.empty() || texts.back() != first)
        texts.push_back(std::move(first));
    }
    return texts;
  }

  // A content runs from its "[update-progress] " line to the next such line or the end.
  static std::vector<std::string> dialog_contents_in(const std::string& printed) {
    constexpr std::string_view prefix = "[update-progress] ";
    std::vector<std::string> contents;
    std::optional<std::string> open;
    const auto close = [&] {
      if (!open)
        return;
      while (!open->empty() && open->back() == '\n')
        open->pop_back();
      if (contents.empty() || contents.back() != *open)
        contents.push_back(*open);
      open.reset();
    };
    std::istringstream lines(printed);
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with(prefix)) {
        close();
        open = line.substr(prefix.size());
      } else if (open) {
        *open += "\n" + line;
      }
    }
    close();
    return contents;
  }

  // What every program of the run printed on standard error, in the order they were started.
  std::string all_errors() const {
    std::string all;
    for (int start = 1; start <= starts_; ++start) {
      for (const char* name : {"tessaline-app-", "tessaline-settings-", "tessaline-updater-"}) {
        if (const auto path = logs() / (name + std::to_string(start) + ".err"); std::filesystem::exists(path))
          all += read_bytes(path);
      }
    }
    return all;
  }

  // A field of the journal as Python's json module reads the file, printed as Python prints it.
  std::string journal_field(const std::string& field) const {
    return trimmed(run_tool({"python3", "-c", "import json, sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])",
                             (job_folder() / "journal.json").string(), field}));
  }
  std::string journal_phase() const { return journal_field("phase"); }
  std::string journal_message() const { return journal_field("message"); }

  // sha256sum's check of the installation against the receipt of that version: true when every file matches.
  bool installation_matches(const std::string& version) const {
    const auto& release = version == "0.3.0" ? installation->current : installation->candidate;
    const auto sums = logs() / ("receipt-" + version + ".sha256");
    write_bytes(sums,
                update_run_detail::receipt_sums(release, kind_ == UpdateKind::installer ? "installer" : "portable"));
    auto check = platform::ChildProcess::start(
        {.argv = {"/bin/sh", "-c", "cd \"$0\" && sha256sum -c --quiet \"$1\"", install().string(), sums.string()},
         .environment = {}});
    return check && check->wait(std::chrono::seconds(30)).value_or(-1) == 0;
  }

  bool marker_present() const { return std::filesystem::exists(install() / ".tessaline-update.pending.json"); }

  // The user's settings and trust as the receiver keeps them: name to bytes (a missing file is absent).
  std::map<std::string, std::string> user_files() const {
    std::map<std::string, std::string> files;
    for (const char* name : {"config.toml", "direct-trust.dat", "direct-trust-lab.dat", "pencil-shortcuts.json"}) {
      if (std::filesystem::exists(data_folder() / name))
        files[name] = read_bytes(data_folder() / name);
    }
    return files;
  }

  // The user's settings and trust against their state once the receiver had started: the trust and shortcuts byte
  // for byte, the configuration key by key but for the time of the last update check, which a receiver's own check
  // may set. Adds a test failure for each difference.
  void expect_user_files_unchanged() const {
    const auto now = user_files();
    for (const char* name : {"direct-trust.dat", "direct-trust-lab.dat", "pencil-shortcuts.json"}) {
      EXPECT_EQ(now.contains(name), user_files_before.contains(name)) << name;
      if (now.contains(name) && user_files_before.contains(name)) {
        EXPECT_TRUE(now.at(name) == user_files_before.at(name)) << name << " changed";
      }
    }
    EXPECT_EQ(config_keys(now), config_keys(user_files_before));
  }

  // Pen lifts in the injection log: one per stroke the iPad drew through a receiver.
  std::size_t strokes() const { return lifts(inject_log()); }

  // The version of each receiver running from the installation, told by its program's bytes: "0.3.0", "0.4.0" or
  // "unknown".
  std::vector<std::string> running_receiver_versions() const {
    std::vector<std::string> versions;
    for (const pid_t pid : update_run_detail::processes_under(install())) {
      if (std::filesystem::path(update_run_detail::exe_of(pid)).filename() != "tessaline-app.exe")
        continue;
      const std::string bytes = read_bytes(std::filesystem::path("/proc") / std::to_string(pid) / "exe");
      versions.push_back(bytes == installation->candidate_files.at("tessaline-app.exe") ? "0.4.0"
                         : bytes == installation->current_files.at("tessaline-app.exe") ? "0.3.0"
                                                                                        : "unknown");
    }
    return versions;
  }

  std::string receiver_log() const { return read_bytes(data_folder() / "tessaline.log"); }

  std::filesystem::path install() const { return installation->install; }
  std::filesystem::path source_folder() const { return session.root() / "source"; }
  std::filesystem::path logs() const { return session.root() / "logs"; }
  std::filesystem::path data_folder() const { return session.home() / ".tessaline"; }
  std::filesystem::path updates_folder() const { return session.root() / "local" / "Tessaline" / "Updates"; }
  // The headless dialogs' script (empty: each dialog closes once it has its result).
  std::filesystem::path dialog_script() const { return session.root() / "dialogs.txt"; }
  std::filesystem::path inject_log() const { return session.root() / "inject.jsonl"; }
  UpdateKind kind() const { return kind_; }

  // The user's settings and trust the run starts with (the receiver makes its trust store on its first start).
  const std::map<std::string, std::string> user_files_seed{{"config.toml", "[display]\nmonitor = 1\n"},
                                                           {"direct-trust-lab.dat", std::string(48, '\x33')},
                                                           {"pencil-shortcuts.json", "{\"shortcuts\":[]}\n"}};

private:
  static std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
      text.pop_back();
    return text;
  }

  // config.toml as key=value lines (Python's tomllib), without last_update_check_unix_secs.
  std::string config_keys(const std::map<std::string, std::string>& files) const {
    if (!files.contains("config.toml"))
      return "(none)";
    const auto path = logs() / "config-compared.toml";
    write_bytes(path, files.at("config.toml"));
    return run_tool({"python3", "-c",
                     "import sys, tomllib\n"
                     "def walk(table, prefix):\n"
                     "    for key, value in sorted(table.items()):\n"
                     "        if isinstance(value, dict):\n"
                     "            walk(value, prefix + key + '.')\n"
                     "        elif key != 'last_update_check_unix_secs':\n"
                     "            print(prefix + key, '=', repr(value))\n"
                     "walk(tomllib.load(open(sys.argv[1], 'rb')), '')\n",
                     path.string()});
  }

  VersionPrograms programs_of(const std::string& version) const {
    // The 0.4.0 settings program and updater are this build's with the version appended: they still run, and their
    // digests are their own.
    if (version == "0.3.0")
      return {built_program("tessaline-app"),
              settings_ == SettingsProgram::window ? built_program("tessaline-settings")
                                                   : read_bytes(TESSALINE_UPDATER_SETTINGS_DRIVER),
              built_program("tessaline-updater")};
    return {built_program("tessaline-app-next"),
            read_bytes(TESSALINE_UPDATER_SETTINGS_DRIVER) + "\ntessaline-settings.exe 0.4.0\n",
            built_program("tessaline-updater") + "\ntessaline-updater.exe 0.4.0\n"};
  }

  ReleasePackages packages_of(const std::string& version) const {
    // The installer is the test installer with the version appended; the portable archive a real one of the
    // version's five files.
    const std::string setup = read_bytes(TESSALINE_UPDATER_TEST_INSTALLER) + "\nsetup " + version + "\n";
    const auto files = session.root() / ("archive-" + version);
    put_files(files, version_files(version, programs_of(version)));
    const auto archive = session.root() / ("portable-" + version + ".zip");
    run_tool({"python3", std::string(TESSALINE_FIXTURES_DIR) + "/updater/make_archive.py", archive.string(),
              files.string(), "valid"});
    auto portable = read_bytes(archive);
    std::filesystem::remove_all(files);
    std::filesystem::remove(archive);
    return {setup, std::move(portable)};
  }

  platform::ChildProcess start_logged(const std::string& program, const std::vector<std::string>& arguments,
                                      const std::vector<std::string>& environment, const std::string& stem) {
    std::vector<std::string> argv{"/bin/sh",
                                  "-c",
                                  "out=$1 err=$2; shift 2; exec \"$@\" >>\"$out\" 2>>\"$err\"",
                                  "sh",
                                  (logs() / (stem + ".out")).string(),
                                  (logs() / (stem + ".err")).string(),
                                  program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto started = platform::ChildProcess::start({.argv = std::move(argv), .environment = environment});
    if (!started)
      throw std::runtime_error(started.error().message);
    return std::move(*started);
  }

  UpdateKind kind_;
  SettingsProgram settings_;
  int starts_ = 0;

public:
  CabledIpad cable = start_cabled_ipad({"--usb"}, "UPDATE-RUN-IPAD");
  // Every program of the run gets these, and the served session's, through the test's own environment.
  ScopedEnvironment registry{"TESSALINE_REGISTRY", (session.root() / "registry").string()};
  ScopedEnvironment mux{"TESSALINE_USBMUXD_ADDRESS", cable.mux_address};
  ScopedEnvironment inject{"TESSALINE_INJECT_LOG", inject_log().string()};
  ScopedEnvironment displays{"TESSALINE_DISPLAYS", std::string(TESSALINE_FIXTURES_DIR) + "/startup/one_display.json"};
  ScopedEnvironment log_level{"TESSALINE_LOG", std::string("debug")};
  ScopedEnvironment language{"LANG", std::string("C.UTF-8")};
  ScopedEnvironment no_language{"LANGUAGE", std::nullopt};
  ScopedEnvironment no_messages{"LC_MESSAGES", std::nullopt};
  ScopedEnvironment no_locale{"LC_ALL", std::nullopt};
  ScopedEnvironment installer_files{"TESSALINE_TEST_INSTALLER_FILES", (session.root() / "candidate").string()};
  ScopedEnvironment rollback_files{"TESSALINE_TEST_ROLLBACK_FILES", source_folder().string()};
  std::optional<TestInstallation> installation;
  std::map<std::string, std::string> user_files_before;
  std::optional<RunProgram> receiver;
  std::optional<RunProgram> driver;
  // The job's token, as the updater was started with it.
  std::string token;
};

} // namespace tessaline::testing
