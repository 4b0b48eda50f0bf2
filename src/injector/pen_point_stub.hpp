#pragma once

// The pen planner's pixel type is the display mapping's ScreenPoint; this header stays only so that includes of
// it keep building.
#include "injector/mapping.hpp"
