#pragma once

#include "tests/support/log_capture.hpp"

namespace tessaline::testing {

// The earlier name of LogCapture.
using CapturedLog = LogCapture;

} // namespace tessaline::testing
