#pragma once

#include <string_view>

namespace tessaline::platform {

// Names the calling thread for debuggers and crash reports. Where the system keeps shorter names, the name is
// cut to fit; a failure leaves the thread unnamed.
void name_current_thread(std::string_view name);

} // namespace tessaline::platform
