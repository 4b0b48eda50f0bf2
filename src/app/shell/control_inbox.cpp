#include "app/shell/control_inbox.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "platform/data_directory.hpp"
#include "platform/private_directory.hpp"

namespace tessaline::shell {
namespace {

namespace fs = std::filesystem;

constexpr int attempts_before_setting_aside = 3;

std::uint64_t unix_ms_of(const Clock& clock) {
  const std::int64_t millis = clock.unix_millis();
  return millis < 0 ? 0 : static_cast<std::uint64_t>(millis);
}

fs::path with_extension(fs::path path, std::string_view extension) {
  path.replace_extension(extension);
  return path;
}

std::unexpected<Error> file_failure(std::string_view what, const fs::path& path, const std::error_code& error) {
  return fail(fmt::format("could not {} {}: {}", what, path.string(), error.message()));
}

// Moves a request aside under its ".invalid" name, replacing an older one of that name.
Result<fs::path> set_aside(const fs::path& claimed, const fs::path& request) {
  const fs::path invalid = with_extension(request, ".invalid");
  std::error_code error;
  if (fs::exists(fs::symlink_status(invalid, error))) {
    if (fs::remove_all(invalid, error); error)
      return file_failure("delete", invalid, error);
  }
  if (fs::rename(claimed, invalid, error); error)
    return file_failure("move", claimed, error);
  return invalid;
}

} // namespace

std::optional<fs::path> control_data_directory() { return platform::data_directory(); }

ControlInbox::ControlInbox(const Clock& clock, std::optional<fs::path> data_directory)
    : clock_(clock), data_directory_(std::move(data_directory)) {
  // Made once: the inbox is looked at twice a second, and building a path splits it into its parts each time.
  if (data_directory_)
    places_ = Places{*data_directory_ / "control.json", *data_directory_ / "control.processing",
                     *data_directory_ / "control"};
}

Result<std::optional<records::ControlRequest>> ControlInbox::parse_control_request(const fs::path& path,
                                                                                   std::uint64_t now_unix_ms) {
  const fs::path claimed = with_extension(path, ".processing");
  std::error_code error;
  if (!fs::exists(fs::symlink_status(claimed, error))) {
    if (fs::rename(path, claimed, error); error) {
      if (error == std::errc::no_such_file_or_directory)
        return std::optional<records::ControlRequest>{};
      return file_failure("claim", path, error);
    }
  }
  // Requests drive the receiver: one that another account put here is not the user's.
  auto owned = platform::owned_by_current_user(claimed);
  if (!owned)
    return std::unexpected(owned.error());
  if (!*owned) {
    auto invalid = TRY(set_aside(claimed, path));
    return fail(fmt::format("control request not owned by this user moved to {}", invalid.string()));
  }
  std::string bytes;
  {
    std::ifstream in(claimed, std::ios::binary);
    if (!in || fs::is_directory(claimed, error))
      return fail(fmt::format("could not read {}", claimed.string()));
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad())
      return fail(fmt::format("could not read {}", claimed.string()));
  }
  auto request = records::parse_command_envelope(bytes);
  if (!request) {
    auto invalid = TRY(set_aside(claimed, path));
    return fail(fmt::format("invalid control command moved to {}: {}", invalid.string(), request.error().message));
  }
  if (fs::remove(claimed, error); error)
    return file_failure("delete", claimed, error);
  const std::uint64_t made = request->time.requested_at_unix_ms;
  const std::uint64_t age = now_unix_ms > made ? now_unix_ms - made : 0;
  if (age > control_request_lifetime_ms) {
    spdlog::warn("[control] ignored a stale Settings command");
    return std::optional<records::ControlRequest>{};
  }
  return std::optional<records::ControlRequest>{std::move(*request)};
}

Result<std::optional<fs::path>> ControlInbox::next_in_folder(const fs::path& folder) const {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) {
    if (error == std::errc::no_such_file_or_directory)
      return std::optional<fs::path>{};
    return file_failure("list", folder, error);
  }
  std::vector<fs::path> paths;
  for (const auto& entry : entries) {
    const fs::path& path = entry.path();
    if (path.extension() == ".json")
      paths.push_back(path);
    else if (path.extension() == ".processing")
      paths.push_back(with_extension(path, ".json"));
  }
  std::ranges::sort(paths);
  for (const auto& path : paths) {
    if (!passed_over_.contains(path))
      return std::optional<fs::path>{path};
  }
  return std::optional<fs::path>{};
}

Result<std::optional<records::ControlRequest>> ControlInbox::take(const fs::path& path, std::uint64_t now_unix_ms) {
  auto taken = parse_control_request(path, now_unix_ms);
  // Only a failure that left the entry where it was blocks the inbox; a request set aside is out of the way.
  const fs::path claimed = with_extension(path, ".processing");
  std::error_code error;
  const bool claimed_left = fs::exists(fs::symlink_status(claimed, error));
  const bool left = claimed_left || fs::exists(fs::symlink_status(path, error));
  if (taken || !left) {
    failing_.reset();
    failures_in_a_row_ = 0;
    return taken;
  }
  failures_in_a_row_ = failing_ == path ? failures_in_a_row_ + 1 : 1;
  failing_ = path;
  if (failures_in_a_row_ >= attempts_before_setting_aside) {
    const fs::path stuck = claimed_left ? claimed : path;
    if (auto invalid = set_aside(stuck, path)) {
      spdlog::warn("[control] set aside a Settings command that could not be taken: {}", invalid->string());
    } else {
      passed_over_.insert(path);
      spdlog::warn("[control] passing over a Settings command that cannot be taken: {}", path.string());
    }
    failing_.reset();
    failures_in_a_row_ = 0;
  }
  return taken;
}

Result<std::optional<records::ControlRequest>> ControlInbox::poll_control_inbox() {
  if (!data_directory_ || !places_)
    return std::optional<records::ControlRequest>{};
  const std::uint64_t now = unix_ms_of(clock_);
  // Requests are commands to the receiver: the folder they lie in is the user's alone.
  if (auto tightened = platform::restrict_directory_to_owner(*data_directory_); !tightened)
    return std::unexpected(tightened.error());
  Result<std::optional<records::ControlRequest>> taken = std::optional<records::ControlRequest>{};
  const fs::path& single = places_->single;
  std::error_code error;
  const bool single_waiting =
      fs::exists(fs::symlink_status(single, error)) || fs::exists(fs::symlink_status(places_->single_claimed, error));
  if (single_waiting && !passed_over_.contains(single)) {
    taken = take(single, now);
  } else {
    auto next = next_in_folder(places_->folder);
    if (!next)
      return std::unexpected(next.error());
    if (!*next)
      return std::optional<records::ControlRequest>{};
    taken = take(**next, now);
  }
  if (taken && *taken && (*taken)->time.performance_counter) {
    // A counter from before this boot (larger than ours now) says nothing about order here.
    const std::int64_t counter = clock_.performance_counter();
    if (counter < *(*taken)->time.performance_counter)
      (*taken)->time.performance_counter.reset();
  }
  return taken;
}

} // namespace tessaline::shell
