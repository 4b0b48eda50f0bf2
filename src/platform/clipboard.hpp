#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "support/result.hpp"

namespace tessaline::platform {

// The system clipboard in the steps Windows takes to replace its contents. One object is one opened clipboard
// (OpenClipboard), closed when the object goes (CloseClipboard).
class OpenClipboard {
public:
  virtual ~OpenClipboard() = default;
  virtual Result<void> empty() = 0;
  // GlobalAlloc(GMEM_MOVEABLE) of `units` UTF-16 code units: an opaque handle.
  virtual Result<std::uintptr_t> allocate(std::size_t units) = 0;
  // GlobalLock: where the units go, or null when the lock fails.
  virtual char16_t* lock(std::uintptr_t memory) = 0;
  virtual void unlock(std::uintptr_t memory) = 0;
  virtual void free(std::uintptr_t memory) = 0;
  // SetClipboardData(CF_UNICODETEXT): on success the clipboard owns the memory.
  virtual Result<void> set_unicode_text(std::uintptr_t memory) = 0;
};

// OpenClipboard(owner).
Result<std::unique_ptr<OpenClipboard>> open_clipboard(std::optional<std::uint64_t> owner);

} // namespace tessaline::platform
