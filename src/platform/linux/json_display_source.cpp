#include "platform/linux/json_display_source.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "platform/raw_display_json.hpp"

namespace tessaline::platform {
namespace linux_desktop {
namespace {

class JsonDisplaySource final : public DisplaySource {
public:
  explicit JsonDisplaySource(std::optional<std::filesystem::path> file) : file_(std::move(file)) {}

  Result<RawDisplaySnapshot> read_displays() override {
    if (!file_)
      return default_raw_displays();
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

private:
  std::optional<std::filesystem::path> file_;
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
