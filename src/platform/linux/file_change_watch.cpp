#include "platform/file_change_watch.hpp"

#include <utility>

#include "platform/linux/file_change_notice.hpp"

namespace tessaline::platform {
namespace {

class NoticeWatch final : public FileChangeWatch {
public:
  explicit NoticeWatch(const std::filesystem::path& file) : notice_(file) {}

  bool changed() override {
    // The notice covers only what happened after it was set up: the first question has nothing to compare with.
    const bool touched = notice_.changed();
    return std::exchange(first_, false) || touched;
  }

private:
  linux_desktop::FileChangeNotice notice_;
  bool first_ = true;
};

} // namespace

std::unique_ptr<FileChangeWatch> watch_file_changes(const std::filesystem::path& file) {
  return std::make_unique<NoticeWatch>(file);
}

} // namespace tessaline::platform
