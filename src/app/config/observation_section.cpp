#include "app/config/observation_section.hpp"

#include <atomic>
#include <cstring>
#include <map>

#include <openssl/evp.h>
#include <spdlog/spdlog.h>

#include "app/config/config_lock.hpp"
#include "app/config/display_key_text.hpp"
#include "app/config/utf8_text.hpp"
#include "support/mutex.hpp"

namespace tessaline::config {
namespace {

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text.push_back(hex[digest[i] >> 4]);
    text.push_back(hex[digest[i] & 0x0F]);
  }
  return text;
}

// The handles stay open for the life of the process: that is what keeps the section, and what one program
// recorded, alive until the other program takes the configuration lock. Each one's view stays mapped as long.
struct OpenSection {
  platform::NamedSectionHandle handle;
  platform::NamedSectionView view;
};

Mutex<std::map<std::string, OpenSection>>& observation_handles() {
  static Mutex<std::map<std::string, OpenSection>> handles;
  return handles;
}

Result<void> write_text(ObservationSection& section, const std::string& text) {
  if (text.size() > section.capacity())
    return fail("display observation buffer is full");
  // A reader that sees the marker knows the text is half-copied; the fence keeps the copy behind it.
  section.set_length_word(observation_writing_marker);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  std::memcpy(section.buffer().data(), text.data(), text.size());
  std::atomic_thread_fence(std::memory_order_seq_cst);
  section.set_length_word(static_cast<std::uint32_t>(text.size()));
  return {};
}

} // namespace

std::string observation_section_name(const std::filesystem::path& config_path) {
  return std::string(config_mutex_name) + ".Observations." + sha256_hex(utf8_lossy(config_path.string()));
}

std::uint32_t ObservationSection::length_word() const {
  auto bytes = bytes_;
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

void ObservationSection::set_length_word(std::uint32_t length) {
  auto bytes = bytes_;
  for (int i = 0; i < 4; ++i)
    bytes[i] = static_cast<std::byte>((length >> (8 * i)) & 0xFF);
}

Result<ObservationSection> open_observation_section(const std::filesystem::path& config_path) {
  auto key = utf8_lossy(config_path.string());
  auto handles = observation_handles().lock("config observation handles");
  if (!handles)
    return fail("config observation handles poisoned");
  auto found = (*handles)->find(key);
  if (found == (*handles)->end()) {
    auto opened = platform::open_named_section(observation_section_name(config_path), observation_section_size);
    if (!opened)
      return std::unexpected(opened.error());
    auto view = platform::map_named_section(*opened);
    if (!view)
      return std::unexpected(view.error());
    found = (*handles)->emplace(key, OpenSection{std::move(*opened), std::move(*view)}).first;
  }
  // The map's lock is only for the lookup; the view is used under the configuration lock alone.
  return ObservationSection(found->second.view.bytes());
}

Result<DisplayObservations> read_observations(const ObservationSection& section) {
  auto length = section.length_word();
  if (length == 0)
    return DisplayObservations{};
  if (length > section.capacity())
    return fail("display observation buffer is incomplete");
  std::string_view text(reinterpret_cast<const char*>(section.buffer().data()), length);
  if (auto error = utf8_error(text))
    return fail(*error);
  return read_observations_text(text);
}

DisplayObservations pending_observations(ObservationSection& section) {
  auto observations = read_observations(section);
  if (observations)
    return std::move(*observations);
  spdlog::warn("[config] discarding unreadable display observations: {}", observations.error().message);
  clear_observations(section);
  return {};
}

Result<void> record_source_observations(ObservationSection& section, std::span<const SourceObservation> observed) {
  if (observed.empty())
    return {};
  auto observations = pending_observations(section);
  bool added = false;
  for (const auto& entry : observed)
    added |= observations[ascii_lower(entry.source)].emplace(entry.name).second;
  if (!added)
    return {};
  return write_text(section, write_observations_text(observations));
}

void clear_observations(ObservationSection& section) { section.set_length_word(0); }

} // namespace tessaline::config
