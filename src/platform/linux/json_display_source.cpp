#include "platform/linux/json_display_source.hpp"

#include <sys/stat.h>
#include <time.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/linux/desktop_screen_from_displays.hpp"
#include "platform/linux/file_change_notice.hpp"
#include "platform/linux/file_change_watcher.hpp"
#include "platform/raw_display_json.hpp"

namespace tessaline::platform {
namespace linux_desktop {
namespace {

// The kernel stamps file times from its coarse clock, so two writes within one of its ticks can leave the same
// modification time: a file changed that recently is read again rather than trusted to its identity.
constexpr long long kRecentWriteNanoseconds = 20'000'000;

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

Result<RawDisplaySnapshot> read_records(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in)
    return fail("could not open display records {}", file.string());
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad())
    return fail("could not read display records {}", file.string());
  auto snapshot = parse_raw_displays_json(text);
  if (!snapshot)
    return fail("{} ({})", snapshot.error().message, file.string());
  return snapshot;
}

class JsonDisplaySource final : public DisplaySource {
public:
  explicit JsonDisplaySource(std::shared_ptr<DisplayRecordsFile> file) : file_(std::move(file)) {}
  Result<RawDisplaySnapshot> read_displays() override { return file_->read(); }

private:
  std::shared_ptr<DisplayRecordsFile> file_;
};

} // namespace

struct DisplayRecordsFile::State {
  std::optional<std::filesystem::path> file;
  std::optional<FileChangeNotice> notice;   // spares the lookup of the file while nothing touched it
  std::optional<FileChangeWatcher> watcher; // spares even the look at the notice on the input path
  std::mutex mutex;
  std::optional<FileIdentity> identity; // of the parse `answer` holds; none: parse again at the next call
  Result<RawDisplaySnapshot> answer = default_raw_displays();
  std::optional<DesktopRect> screen = virtual_screen_of(default_raw_displays());
  std::uint64_t parses = 0;

  // The display list is asked for on the input path, and the Windows calls it stands for are cheap: the file is
  // parsed only when it changed since the last read, and the last answer is given otherwise. While no notice says
  // the file was touched, the last answer stands without a look at the file.
  void refresh() {
    if (!file)
      return;
    const bool touched = notice->changed();
    if (!touched && identity)
      return;
    struct stat status {};
    if (::stat(file->c_str(), &status) != 0) {
      identity.reset();
      take(fail("could not open display records {}", file->string()));
      return;
    }
    const FileIdentity now{status.st_dev, status.st_ino, status.st_size, status.st_mtim};
    if (identity && *identity == now)
      return;
    take(read_records(*file));
    if (written_recently(status.st_mtim))
      identity.reset();
    else
      identity = now;
  }

  void take(Result<RawDisplaySnapshot> records) {
    answer = std::move(records);
    screen = answer ? virtual_screen_of(*answer) : std::nullopt;
    ++parses;
  }
};

DisplayRecordsFile::DisplayRecordsFile(std::optional<std::filesystem::path> file) : state_(std::make_unique<State>()) {
  state_->file = std::move(file);
  if (state_->file) {
    state_->notice.emplace(*state_->file);
    state_->watcher.emplace(*state_->file);
  }
}

DisplayRecordsFile::~DisplayRecordsFile() = default;

Result<RawDisplaySnapshot> DisplayRecordsFile::read() {
  std::lock_guard hold(state_->mutex);
  state_->refresh();
  return state_->answer;
}

std::optional<DesktopRect> DisplayRecordsFile::virtual_screen() {
  std::lock_guard hold(state_->mutex);
  // A file written moments ago has no identity to trust yet, so it is looked at until it settles.
  if (state_->file && (state_->watcher->changed() || !state_->identity))
    state_->refresh();
  return state_->screen;
}

std::uint64_t DisplayRecordsFile::parses() const {
  std::lock_guard hold(state_->mutex);
  return state_->parses;
}

std::shared_ptr<DisplayRecordsFile> shared_display_records(const std::optional<std::filesystem::path>& file) {
  static std::mutex mutex;
  static std::map<std::string, std::weak_ptr<DisplayRecordsFile>> files;
  const std::string key = file ? "path:" + file->string() : std::string("none");
  std::lock_guard hold(mutex);
  if (auto held = files[key].lock())
    return held;
  auto made = std::make_shared<DisplayRecordsFile>(file);
  files[key] = made;
  return made;
}

std::unique_ptr<DisplaySource> make_json_display_source(std::optional<std::filesystem::path> file) {
  return std::make_unique<JsonDisplaySource>(shared_display_records(file));
}

std::function<std::optional<DesktopRect>()> virtual_screen_from(std::optional<std::filesystem::path> file) {
  return [records = shared_display_records(file)] { return records->virtual_screen(); };
}

std::optional<std::filesystem::path> display_records_from_environment() {
  // An empty value counts as unset, so a test harness can clear it without unsetting it.
  const char* file = std::getenv("TESSALINE_DISPLAYS");
  if (file == nullptr || *file == '\0')
    return std::nullopt;
  return std::filesystem::path(file);
}

} // namespace linux_desktop

std::unique_ptr<DisplaySource> make_display_source() {
  return linux_desktop::make_json_display_source(linux_desktop::display_records_from_environment());
}

} // namespace tessaline::platform
