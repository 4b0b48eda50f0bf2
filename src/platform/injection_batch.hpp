#pragma once

#include <memory>

#include "platform/desktop.hpp"

namespace tessaline::platform {

// The inputs of one piece of work, such as a pen sample and the cursor move that follows it, handed on together:
// on the Linux desktop the injection log gets their lines in one write when the batch closes, in the order they
// were injected. Windows takes each input at once, so there a batch does nothing. Batches nest; the outermost
// close hands on what the batch held, and nothing stays held after it.
class InjectionBatch {
public:
  virtual ~InjectionBatch() = default;
  virtual void open() = 0;
  virtual void close() = 0;
};

// Keeps a batch open for its own lifetime, so every way out of the work closes it.
class InjectionBatchScope {
public:
  explicit InjectionBatchScope(InjectionBatch& batch) : batch_(batch) { batch_.open(); }
  ~InjectionBatchScope() { batch_.close(); }
  InjectionBatchScope(const InjectionBatchScope&) = delete;
  InjectionBatchScope& operator=(const InjectionBatchScope&) = delete;

private:
  InjectionBatch& batch_;
};

std::unique_ptr<InjectionBatch> make_injection_batch(std::shared_ptr<Desktop> desktop = process_desktop());

} // namespace tessaline::platform
