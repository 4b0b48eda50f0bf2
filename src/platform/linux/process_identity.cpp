/*
 * Reads the start time, executable and owner of a process from /proc and ties them to the one
 * process that a pidfd refers to. /proc is addressed by process ID, and an ID can be reused, so
 * the queries on a handle read first and then ask still_the_same before they return a result. The
 * handle owns up to two descriptors, with -1 standing for none.
 */
#include "platform/process_identity.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>

#include "platform/linux/system_error.hpp"
#include "platform/path_inspection.hpp"
#include "support/utf8.hpp"

namespace tessaline::platform {
namespace {

// Seconds from 1601-01-01 (the Windows file time epoch) to 1970-01-01.
constexpr std::uint64_t seconds_1601_to_1970 = 11'644'473'600;

Result<std::string> read_proc_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A failed stream need not have set errno, and 0 would describe a success, so ENOENT takes its
  // place.
  if (!in)
    return linux_os::system_failure(errno == 0 ? ENOENT : errno);
  std::ostringstream text;
  // Files in /proc generally report a size of 0, so the text is read until the stream ends rather
  // than by size.
  text << in.rdbuf();
  return text.str();
}

Result<std::uint64_t> parse_number(std::string_view text, std::string_view what) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be the number: "12 kB", " 12", "-1", an empty text and a value beyond 64
  // bits are all refused.
  if (error != std::errc() || end != text.data() + text.size())
    return fail("unreadable {} in /proc", what);
  return value;
}

// Field 22 of /proc/PID/stat: the start in clock ticks after boot. The command name (field 2) stands in
// parentheses and may hold spaces or parentheses itself, so fields are counted from the last ')'.
Result<std::uint64_t> start_ticks(std::uint32_t pid) {
  const std::string stat = TRY(read_proc_file("/proc/" + std::to_string(pid) + "/stat"));
  const auto close = stat.rfind(')');
  if (close == std::string::npos)
    return fail("unreadable process start time in /proc");
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  // The first word after the parenthesis is field 3. For "7 (a) b) S 1 ..." the search from the
  // end finds the second ')', "S" is read at index 3, and the loop ends with field 22 in `field`.
  for (int index = 3; index <= 22; ++index) {
    if (!(fields >> field))
      return fail("unreadable process start time in /proc");
  }
  return parse_number(field, "process start time");
}

Result<std::uint64_t> boot_time_seconds() {
  std::ifstream in("/proc/stat");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("btime "))
      return parse_number(std::string_view(line).substr(6), "boot time");
  }
  return fail("unreadable boot time in /proc");
}

Result<std::filesystem::path> process_executable(std::uint32_t pid) {
  std::error_code error;
  // If the program file has been deleted, the kernel adds " (deleted)" to the link's text, so
  // resolve_path normally fails on it.
  const auto image = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  if (error)
    return linux_os::system_failure(error.value());
  if (!is_valid_utf8(image.native()))
    return fail("path contains invalid UTF-8 characters");
  return resolve_path(image);
}

// The process behind the handle has not ended, so what was read under its ID was read from it.
Result<void> still_the_same(const ProcessHandle& process) {
  if (!process.is_running())
    return linux_os::system_failure(ESRCH);
  return {};
}

} // namespace

// The source keeps its process ID but no descriptors, so is_running is false for it afterwards.
ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept
    : fd_(other.fd_), pid_(other.pid_), report_fd_(other.report_fd_), exit_record_(std::move(other.exit_record_)),
      reported_exit_(other.reported_exit_), report_read_(other.report_read_) {
  other.fd_ = -1;
  other.report_fd_ = -1;
}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0)
      ::close(fd_);
    if (report_fd_ >= 0)
      ::close(report_fd_);
    fd_ = other.fd_;
    pid_ = other.pid_;
    report_fd_ = other.report_fd_;
    exit_record_ = std::move(other.exit_record_);
    reported_exit_ = other.reported_exit_;
    report_read_ = other.report_read_;
    other.fd_ = -1;
    other.report_fd_ = -1;
  }
  return *this;
}

ProcessHandle::~ProcessHandle() {
  if (fd_ >= 0)
    ::close(fd_);
  if (report_fd_ >= 0)
    ::close(report_fd_);
}

bool ProcessHandle::is_running() const {
  // Signal 0 checks without delivering; a pidfd refuses it with ESRCH once its process has ended, zombie or not.
  return fd_ >= 0 && ::syscall(SYS_pidfd_send_signal, fd_, 0, nullptr, 0) == 0;
}

Result<ProcessHandle> open_process(std::uint32_t pid) {
  // 0 is no process ID; it gets the same error as a process that does not exist.
  if (pid == 0)
    return linux_os::system_failure(ESRCH);
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
  if (fd < 0)
    return linux_os::system_failure(errno);
  return ProcessHandle(fd, pid);
}

Result<ProcessInfo> read_process_info(const ProcessHandle& process) {
  static const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
  const std::uint32_t pid = process.id();
  const std::uint64_t ticks = TRY(start_ticks(pid));
  const std::uint64_t boot = TRY(boot_time_seconds());
  auto executable = TRY(process_executable(pid));
  // This has to follow the three reads. A check made before them would miss a process that ends in
  // between and whose ID passes to another.
  TRY_VOID(still_the_same(process));
  // sysconf can return -1; the fallback also keeps the division below from having a zero divisor.
  const auto per_second = static_cast<std::uint64_t>(ticks_per_second > 0 ? ticks_per_second : 100);
  // The result counts 100-nanosecond steps since 1601. With boot 1'700'000'000 and 250 ticks at
  // 100 per second it is 13'344'473'600 * 10'000'000 + 25'000'000 = 133'444'736'025'000'000.
  // Multiplying the ticks before dividing keeps the half second.
  const std::uint64_t created = (boot + seconds_1601_to_1970) * 10'000'000 + ticks * 10'000'000 / per_second;
  return ProcessInfo{pid, created, std::move(executable)};
}

Result<bool> runs_opened_file(const ProcessHandle& process, const OpenedObject& file) {
  struct stat image {};
  struct stat opened {};
  // stat through this link reaches the file the process runs even after its path was renamed or
  // given to a new file, so device and inode are compared instead of paths.
  if (::stat(("/proc/" + std::to_string(process.id()) + "/exe").c_str(), &image) != 0)
    return linux_os::system_failure(errno);
  if (::fstat(file.native_handle(), &opened) != 0)
    return linux_os::system_failure(errno);
  TRY_VOID(still_the_same(process));
  return image.st_dev == opened.st_dev && image.st_ino == opened.st_ino;
}

Result<std::string> process_owner(const ProcessHandle& process) {
  const std::string status = TRY(read_proc_file("/proc/" + std::to_string(process.id()) + "/status"));
  std::istringstream lines(status);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.starts_with("Uid:"))
      continue;
    std::istringstream ids(line.substr(4));
    std::string real;
    std::string effective;
    // The line gives the real ID, then the effective one: "Uid: 1000 0 0 0" yields "0". The
    // effective ID is also what current_process_owner returns, so the two strings can be compared
    // directly.
    if (!(ids >> real >> effective))
      break;
    TRY_VOID(still_the_same(process));
    return std::to_string(TRY(parse_number(effective, "process owner")));
  }
  return fail("unreadable process owner in /proc");
}

std::string current_process_owner() { return std::to_string(::geteuid()); }

} // namespace tessaline::platform
