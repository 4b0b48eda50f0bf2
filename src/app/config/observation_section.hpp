#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/config/observation_text.hpp"
#include "platform/named_section.hpp"
#include "support/result.hpp"

namespace tessaline::config {

inline constexpr std::size_t observation_section_size = 0x40000;
// Bytes of text the section can hold after its 4-byte length word.
inline constexpr std::size_t observation_capacity = observation_section_size - 4;
// A writer stores this length while it copies the text.
inline constexpr std::uint32_t observation_writing_marker = 0xFFFFFFFF;

// "Local\Brantmoor.Tessaline.Config.v1.Observations." and the SHA-256 of the path's UTF-8 text in lower-case hex.
std::string observation_section_name(const std::filesystem::path& config_path);

// The mapped observation section of one configuration file. Only a holder of the configuration lock opens one and
// uses it while it holds the lock.
class ObservationSection {
public:
  explicit ObservationSection(std::span<std::byte> bytes) : bytes_(bytes) {}

  std::uint32_t length_word() const;
  void set_length_word(std::uint32_t length);
  std::span<std::byte> buffer() const { return bytes_.subspan(4); }
  std::size_t capacity() const { return observation_capacity; }

private:
  std::span<std::byte> bytes_;
};

// Opens (creating when needed) and maps the section for `config_path`. The handle and its mapping stay until the
// process ends, so observations recorded here are still pending when the other program next takes the lock, and
// the change watcher's look twice a second maps nothing anew (unmapping in a process of several threads makes
// every processor that ran one of them flush its address cache).
Result<ObservationSection> open_observation_section(const std::filesystem::path& config_path);

// The pending observations, or the reader's error ("display observation buffer is incomplete", a UTF-8 error,
// a TOML error).
Result<DisplayObservations> read_observations(const ObservationSection& section);

// The pending observations for a locked operation. A section that cannot be read (a writer died half-way, or the
// bytes are damaged) would otherwise fail every locked operation of both programs until both exit; it is logged,
// emptied, and taken as holding nothing: the displays are recorded again from the live display list.
DisplayObservations pending_observations(ObservationSection& section);

struct SourceObservation {
  std::string_view source; // as enumerated; folded to lower case (ASCII) when recorded
  std::string_view name;
};

// Adds the pairs; the section is rewritten only when a name is new. Fails with "display observation buffer is full"
// (leaving the section as it was) when the text would not fit.
Result<void> record_source_observations(ObservationSection& section, std::span<const SourceObservation> observed);

void clear_observations(ObservationSection& section);

} // namespace tessaline::config
