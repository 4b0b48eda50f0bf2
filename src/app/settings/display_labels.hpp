#pragma once

#include <string>

#include "injector/display_entry.hpp"

namespace tessaline::settings {

// The text the page lists a display under: its name without the primary mark (the page shows that flag on its
// own), and in Chinese the generic "Display n" as "显示器 n".
std::string display_label_for_page(const injector::DisplayEntry& display, bool chinese);

} // namespace tessaline::settings
