#include "app/core/coordinator.hpp"
