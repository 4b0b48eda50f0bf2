#pragma once

#include <functional>
#include <string_view>

namespace tessaline::update {

// Called with the name of each point the updater's steps pass where being killed leaves a distinct state:
// "before:<phase>" and "after:<phase>" around every journal change (the stored phase name), "acknowledged" once
// "helper-ready.json" is written, "swap:<n>" before the n-th file of a replacement moves and "launched" once a
// started receiver is named in the journal. Only a test build's updater sets one (it halts itself at a named point,
// so a test can kill it exactly there); everywhere else there is none.
using PassPointHook = std::function<void(std::string_view point)>;

inline void pass_point(const PassPointHook* hook, std::string_view point) {
  if (hook != nullptr && *hook)
    (*hook)(point);
}

} // namespace tessaline::update
