#include "platform/linux/json_display_source.hpp"

#include <sys/stat.h>
#include <time.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "platform/linux/desktop_screen_from_displays.hpp"
#include "platform/linux/file_change_notice.hpp"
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
  explicit JsonDisplaySource(std::optional<std::filesystem::path> file) : file_(std::move(file)) {}
  Result<RawDisplaySnapshot> read_displays() override { return file_.current(); }

private:
  DisplayRecordsFile file_;
};

} // namespace

struct DisplayRecordsFile::State {
  std::optional<std::filesystem::path> file;
  std::optional<FileChangeNotice> notice; // spares the lookup of the file while nothing touched it
  std::optional<FileIdentity> identity;   // of the parse `answer` holds; none: parse again at the next call
  Result<RawDisplaySnapshot> answer = default_raw_displays();
  std::uint64_t parses = 0;
};

DisplayRecordsFile::DisplayRecordsFile(std::optional<std::filesystem::path> file) : state_(std::make_unique<State>()) {
  state_->file = std::move(file);
  if (state_->file)
    state_->notice.emplace(*state_->file);
}

DisplayRecordsFile::~DisplayRecordsFile() = default;

// The display list is asked for on the input path, and the Windows calls it stands for are cheap: the file is
// parsed only when it changed since the last read, and the last answer is given otherwise. While no notice says
// the file was touched, the last answer stands without a look at the file.
const Result<RawDisplaySnapshot>& DisplayRecordsFile::current() {
  auto& state = *state_;
  if (!state.file)
    return state.answer;
  const bool touched = state.notice->changed();
  if (!touched && state.identity)
    return state.answer;
  struct stat status {};
  if (::stat(state.file->c_str(), &status) != 0) {
    state.identity.reset();
    state.answer = fail("could not open display records {}", state.file->string());
    ++state.parses;
    return state.answer;
  }
  const FileIdentity identity{status.st_dev, status.st_ino, status.st_size, status.st_mtim};
  if (state.identity && *state.identity == identity)
    return state.answer;
  state.answer = read_records(*state.file);
  ++state.parses;
  if (written_recently(status.st_mtim))
    state.identity.reset();
  else
    state.identity = identity;
  return state.answer;
}

std::uint64_t DisplayRecordsFile::parses() const { return state_->parses; }

std::unique_ptr<DisplaySource> make_json_display_source(std::optional<std::filesystem::path> file) {
  return std::make_unique<JsonDisplaySource>(std::move(file));
}

std::function<std::optional<DesktopRect>()> virtual_screen_from(std::optional<std::filesystem::path> file) {
  return [records = std::make_shared<DisplayRecordsFile>(std::move(file)), parses = std::uint64_t{0},
          screen = std::optional<DesktopRect>()]() mutable {
    const auto& displays = records->current();
    if (parses == 0 || records->parses() != parses) {
      parses = records->parses();
      screen = displays ? virtual_screen_of(*displays) : std::nullopt;
    }
    return screen;
  };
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
