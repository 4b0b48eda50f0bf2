/*
 * Numbers each entry, writes it to the file if there is one, and keeps it in memory. One mutex
 * covers all three steps, so numbers, file lines and stored entries share one order.
 */
#include "tools/ipad-sim/sim_recorder.hpp"

namespace tessaline::ipad_sim {

Result<std::shared_ptr<SimRecorder>> SimRecorder::to_file(const std::filesystem::path& path) {
  auto recorder = std::make_shared<SimRecorder>();
  recorder->file_.emplace(path, std::ios::binary | std::ios::trunc);
  if (!*recorder->file_)
    return fail("cannot write record file {}", path.string());
  return recorder;
}

void SimRecorder::write(nlohmann::ordered_json entry) {
  std::lock_guard lock(mutex_);
  nlohmann::ordered_json numbered;
  numbered["seq"] = entries_.size() + 1;
  // The keys follow seq in their own order. An entry must not bring a seq of its own, as that
  // would replace the number.
  for (auto& [key, value] : entry.items())
    numbered[key] = std::move(value);
  if (file_) {
    *file_ << numbered.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
    file_->flush();
  }
  entries_.push_back(std::move(numbered));
}

std::vector<nlohmann::ordered_json> SimRecorder::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

} // namespace tessaline::ipad_sim
