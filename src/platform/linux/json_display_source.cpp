#include "platform/linux/json_display_source.hpp"

#include <sys/stat.h>
#include <time.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "platform/raw_display_json.hpp"

namespace tessaline::platform {
namespace linux_desktop {
namespace {

// The kernel stamps file times from its coarse clock, so two writes within one of its ticks can leave the same
// modification time: a file changed that recently is read again rather than trusted to its identity.
constexpr long kRecentWriteNanoseconds = 20'000'000;

bool written_recently(const timespec& modified) {
  timespec now{};
  if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0)
    return true;
  const long long age = (static_cast<long long>(now.tv_sec) - modified.tv_sec) * 1'000'000'000LL +
                        (static_cast<long long>(now.tv_nsec) - modified.tv_nsec);
  return age < kRecentWriteNanoseconds;
}

// What tells one version of the records file from the next without reading it: a rewrite changes the
// modification time or the size, a replacement by rename the inode.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};

  bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
  }
};

class JsonDisplaySource final : public DisplaySource {
public:
  explicit JsonDisplaySource(std::optional<std::filesystem::path> file) : file_(std::move(file)) {}

  // The display list is asked for on the input path; the Windows calls it stands for are cheap, so the file is
  // parsed only when it changed since the last read and the last answer is given otherwise.
  Result<RawDisplaySnapshot> read_displays() override {
    if (!file_)
      return default_raw_displays();
    struct stat status {};
    if (::stat(file_->c_str(), &status) != 0) {
      cached_.reset();
      return fail("could not open display records {}", file_->string());
    }
    const FileIdentity identity{status.st_dev, status.st_ino, status.st_size, status.st_mtim};
    if (cached_ && cached_->first == identity)
      return cached_->second;
    auto snapshot = read_file();
    if (written_recently(status.st_mtim))
      cached_.reset();
    else
      cached_.emplace(identity, snapshot);
    return snapshot;
  }

private:
  Result<RawDisplaySnapshot> read_file() const {
    std::ifstream in(*file_, std::ios::binary);
    if (!in)
      return fail("could not open display records {}", file_->string());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
      return fail("could not read display records {}", file_->string());
    auto snapshot = parse_raw_displays_json(text);
    if (!snapshot)
      return fail("{} ({})", snapshot.error().message, file_->string());
    return snapshot;
  }

  std::optional<std::filesystem::path> file_;
  std::optional<std::pair<FileIdentity, Result<RawDisplaySnapshot>>> cached_;
};

} // namespace

std::unique_ptr<DisplaySource> make_json_display_source(std::optional<std::filesystem::path> file) {
  return std::make_unique<JsonDisplaySource>(std::move(file));
}

} // namespace linux_desktop

std::unique_ptr<DisplaySource> make_display_source() {
  // An empty value counts as unset, so a test harness can clear it without unsetting it.
  const char* file = std::getenv("TESSALINE_DISPLAYS");
  if (file == nullptr || *file == '\0')
    return linux_desktop::make_json_display_source(std::nullopt);
  return linux_desktop::make_json_display_source(std::filesystem::path(file));
}

} // namespace tessaline::platform
