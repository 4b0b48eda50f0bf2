/*
 * Implements the allocate, lock, fill and set steps of a clipboard on top of a file. The caller
 * asks for UTF-16 units, fills them through the locked pointer and passes the handle to
 * set_unicode_text, which replaces the file's content. Handles live in the object that issued them
 * and mean nothing to another one.
 */
#include "platform/clipboard.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <vector>

#include "platform/linux/system_error.hpp"
#include "platform/linux/unique_fd.hpp"
#include "platform/runtime_directory.hpp"
#include "support/utf8.hpp"

// The clipboard stand-in: text set on it is written as UTF-8 to the file TESSALINE_CLIPBOARD names, else to
// "clipboard.txt" in the runtime folder, readable by the user only.
namespace tessaline::platform {
namespace {

// An empty variable counts as unset.
Result<std::filesystem::path> clipboard_file() {
  if (const char* file = std::getenv("TESSALINE_CLIPBOARD"); file != nullptr && *file != '\0')
    return std::filesystem::path(file);
  auto folder = runtime_directory();
  if (!folder)
    return std::unexpected(folder.error());
  return *folder / "clipboard.txt";
}

Result<void> write_private(const std::filesystem::path& path, std::string_view text) {
  linux_os::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd.valid())
    return linux_os::system_failure(errno);
  // The mode given to open applies only to a file it creates; this also narrows one that existed,
  // before any text is written.
  if (::fchmod(fd.get(), 0600) != 0)
    return linux_os::system_failure(errno);
  while (!text.empty()) {
    const auto written = ::write(fd.get(), text.data(), text.size());
    if (written < 0 && errno == EINTR)
      continue;
    if (written < 0)
      return linux_os::system_failure(errno);
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

class FileClipboard final : public OpenClipboard {
public:
  // The file keeps its old text until set_unicode_text truncates it.
  Result<void> empty() override { return {}; }

  Result<std::uintptr_t> allocate(std::size_t units) override {
    // Handles count up from 1, so 0 is never issued and a freed one is not given out again.
    const auto handle = next_++;
    memory_[handle].resize(units);
    return handle;
  }

  char16_t* lock(std::uintptr_t memory) override {
    // The pointer stays good while other memory is allocated, since map entries do not move, and
    // ends with free or a successful set.
    auto found = memory_.find(memory);
    return found == memory_.end() ? nullptr : found->second.data();
  }
  void unlock(std::uintptr_t) override {}
  void free(std::uintptr_t memory) override { memory_.erase(memory); }

  Result<void> set_unicode_text(std::uintptr_t memory) override {
    auto found = memory_.find(memory);
    if (found == memory_.end())
      return fail("no clipboard memory {}", memory);
    std::u16string_view units(found->second.data(), found->second.size());
    // Stops at the terminator: three units holding "Hi" and a null give two bytes. Without a null
    // all units are taken.
    units = units.substr(0, units.find(u'\0'));
    auto text = utf16_to_utf8(units);
    if (!text)
      return fail("the clipboard text is not valid UTF-16");
    // On failure this returns with the memory still allocated, so the caller has to free it.
    TRY_VOID(write_private(TRY(clipboard_file()), *text));
    memory_.erase(found); // the clipboard owns it now
    return {};
  }

private:
  std::uintptr_t next_ = 1;
  std::map<std::uintptr_t, std::vector<char16_t>> memory_;
};

} // namespace

// The argument is ignored, and each call starts with no memory allocated.
Result<std::unique_ptr<OpenClipboard>> open_clipboard(std::optional<std::uint64_t>) {
  return std::make_unique<FileClipboard>();
}

} // namespace tessaline::platform
