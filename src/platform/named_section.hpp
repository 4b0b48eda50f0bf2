#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "support/result.hpp"

namespace tessaline::platform {

// An open named shared-memory section. While any process keeps a handle open the section and its bytes
// live on; once the last handle is gone the next opener starts from zero bytes again.
class NamedSectionHandle {
public:
  NamedSectionHandle(NamedSectionHandle&& other) noexcept;
  NamedSectionHandle& operator=(NamedSectionHandle&& other) noexcept;
  NamedSectionHandle(const NamedSectionHandle&) = delete;
  NamedSectionHandle& operator=(const NamedSectionHandle&) = delete;
  ~NamedSectionHandle();

  std::size_t size() const { return size_; }

private:
  friend struct NamedSectionAccess;
  NamedSectionHandle(std::intptr_t handle, std::size_t size) : handle_(handle), size_(size) {}
  std::intptr_t handle_ = -1;
  std::size_t size_ = 0;
};

// A writable view of a whole section; unmapped on destruction (a failure to unmap is ignored).
class NamedSectionView {
public:
  NamedSectionView(NamedSectionView&& other) noexcept;
  NamedSectionView& operator=(NamedSectionView&& other) noexcept;
  NamedSectionView(const NamedSectionView&) = delete;
  NamedSectionView& operator=(const NamedSectionView&) = delete;
  ~NamedSectionView();

  std::span<std::byte> bytes() const { return {static_cast<std::byte*>(address_), size_}; }

private:
  friend struct NamedSectionAccess;
  NamedSectionView(void* address, std::size_t size) : address_(address), size_(size) {}
  void* address_ = nullptr;
  std::size_t size_ = 0;
};

// Creates the section `name` of `size` zero bytes, or opens the existing one. Readable by this user only.
Result<NamedSectionHandle> open_named_section(std::string_view name, std::size_t size);
Result<NamedSectionView> map_named_section(const NamedSectionHandle& section);

} // namespace tessaline::platform
