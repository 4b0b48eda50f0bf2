#include "platform/linux/detached_spawn.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

extern char** environ;

namespace tessaline::platform::linux_os {
namespace {

bool all_digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos)
    return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The program's decimal report when it is one that fits 32 bits, else its exit status.
std::uint32_t exit_code_from_report(std::string_view report, int status) {
  report = trimmed(report);
  if (all_digits(report) && report.size() <= 10) {
    const auto value = std::stoull(std::string(report));
    if (value <= 0xFFFFFFFFULL)
      return static_cast<std::uint32_t>(value);
  }
  return static_cast<std::uint32_t>(status);
}

} // namespace

SpawnOutcome spawn_in_own_group(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                const std::optional<std::filesystem::path>& working_folder, int exit_report_fd) {
  std::vector<std::string> words;
  words.push_back(program.string());
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (working_folder)
    posix_spawn_file_actions_addchdir_np(&actions, working_folder->c_str());
  // The report pipe's end is opened close-on-exec; a dup onto itself is how posix_spawn clears that for the child.
  std::vector<std::string> variables;
  if (exit_report_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, exit_report_fd, exit_report_fd);
    const std::string prefix = std::string(exit_report_variable) + "=";
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
      if (!std::string_view(*entry).starts_with(prefix))
        variables.emplace_back(*entry);
    variables.push_back(prefix + std::to_string(exit_report_fd));
  }
  std::vector<char*> environment;
  for (auto& variable : variables)
    environment.push_back(variable.data());
  environment.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t nothing_blocked;
  sigemptyset(&nothing_blocked);
  posix_spawnattr_setsigmask(&attributes, &nothing_blocked);

  SpawnOutcome outcome;
  outcome.code = ::posix_spawn(&outcome.pid, argv[0], &actions, &attributes, argv.data(),
                               exit_report_fd >= 0 ? environment.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return outcome;
}

void reap_in_background(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

void reap_in_background(pid_t pid, std::shared_ptr<LaunchExitRecord> record) {
  std::thread([pid, record = std::move(record)] {
    int status = 0;
    pid_t reaped = -1;
    while ((reaped = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    const std::lock_guard lock(record->mutex);
    if (reaped == pid)
      record->status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    else
      record->status = -1;
    record->collected.notify_all();
  }).detach();
}

std::optional<std::uint32_t> read_exit_report(int report_fd, LaunchExitRecord& record, int limit_ms) {
  int status = -1;
  {
    std::unique_lock lock(record.mutex);
    if (!record.collected.wait_for(lock, std::chrono::milliseconds(limit_ms),
                                   [&] { return record.status.has_value(); }))
      return std::nullopt;
    status = *record.status;
  }
  if (status < 0)
    return std::nullopt;
  // The program wrote its report before it exited, so whatever it wrote is waiting now; a descendant still holding
  // its end must not keep this read going.
  std::string report;
  char chunk[512];
  while (report.size() < 4096) {
    const ssize_t got = ::recv(report_fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    report.append(chunk, static_cast<std::size_t>(got));
  }
  return exit_code_from_report(report, status);
}

} // namespace tessaline::platform::linux_os
