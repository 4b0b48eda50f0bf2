#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "app/records/control_request.hpp"
#include "support/clock.hpp"
#include "support/result.hpp"

namespace tessaline::shell {

// How old a request may be and still be obeyed.
inline constexpr std::uint64_t control_request_lifetime_ms = 300000;

// The folder the settings program leaves its requests in ("control.json" and "control/"): the data directory.
std::optional<std::filesystem::path> control_data_directory();

// The receiving side of the settings program's requests: one request per call, oldest first. A request is claimed
// by renaming it to ".processing" before it is read, so a receiver that stops half-way finishes it at its next
// look; a request that does not parse is set aside under ".invalid". Used from the coordinator's task alone.
class ControlInbox {
public:
  explicit ControlInbox(const Clock& clock,
                        std::optional<std::filesystem::path> data_directory = control_data_directory());

  Result<std::optional<records::ControlRequest>> poll_control_inbox();

  // One request file (its ".json" name), read at `now_unix_ms`.
  Result<std::optional<records::ControlRequest>> parse_control_request(const std::filesystem::path& path,
                                                                       std::uint64_t now_unix_ms);

private:
  Result<std::optional<records::ControlRequest>> take(const std::filesystem::path& path, std::uint64_t now_unix_ms);
  Result<std::optional<std::filesystem::path>> next_in_folder(const std::filesystem::path& folder) const;

  struct Places {
    std::filesystem::path single;         // "control.json"
    std::filesystem::path single_claimed; // "control.processing"
    std::filesystem::path folder;         // "control/"
  };

  const Clock& clock_;
  std::optional<std::filesystem::path> data_directory_;
  std::optional<Places> places_;
  // An entry that keeps failing would sort first for good; after three failures in a row it is set aside.
  std::optional<std::filesystem::path> failing_;
  int failures_in_a_row_ = 0;
  std::set<std::filesystem::path> passed_over_;
};

} // namespace tessaline::shell
